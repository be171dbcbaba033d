// The device list of a fleet run: CSV (a first line may name the columns) or JSON, one device a
// line.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/display_text.h"
#include "unattended/fleet_run.h"
#include "unattended/json.h"

namespace fleet {

// Blanks inside the text stay. A text of nothing but blanks has to be caught before substr, which
// throws when its start is npos.
std::string Trim(const std::string& text)
{
    std::size_t first = text.find_first_not_of(" \t\r\n");
    std::size_t last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

}  // namespace fleet

using fleet::Trim;

bool IsDottedAddress(const std::string& text)
{
    unsigned parts[4];
    char end = 0;
    if (text.find_first_not_of("0123456789.") != std::string::npos ||
        std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4) {
        return false;
    }
    return std::none_of(std::begin(parts), std::end(parts), [](unsigned part) { return part > 255; });
}

namespace {

// The fields of a CSV line; a field in double quotes may hold commas and doubled quotes.
std::vector<std::string> CsvFields(const std::string& line)
{
    // Starts with one empty field, so back() is valid and the caller may read values[0] without a
    // check.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Has to be tested before the single quote below, which would end the quoted part: "a""b"
        // in quotes gives a"b.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    for (std::string& field : fields) {
        field = Trim(field);
    }
    return fields;
}

}  // namespace

bool ReadDeviceList(const std::string& path, std::vector<FleetDevice>* devices, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the device list " + path;
        return false;
    }
    // The size test guards the subtraction, which would wrap round for a path shorter than five
    // characters.
    bool json = path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0;
    std::string line;
    int number = 0;
    std::map<std::string, int> firstLine;
    std::vector<std::string> columns = {"address", "user", "password_file"};
    bool named = false;  // a first line named the columns
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so messages give the line an editor
        // shows.
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#' || (json && (line == "[" || line == "]"))) {
            continue;
        }
        std::string where = path + " line " + std::to_string(number) + ": ";
        std::map<std::string, std::string> fields;
        if (json) {
            std::string object = line.back() == ',' ? line.substr(0, line.size() - 1) : line;
            if (!ParseFlatJson(object, &fields)) {
                *error = where + "expected an object with \"address\", not \"" + DisplayText(line) + "\"";
                return false;
            }
        } else {
            std::vector<std::string> values = CsvFields(line);
            // Only the very first line can name the columns, and only with "address" as its first
            // field; "address,password_file" then makes the second value the password file.
            if (number == 1 && values[0] == "address") {
                columns = values;
                named = true;
                continue;
            }
            // The loop below indexes columns by the value's position, so a line may have fewer
            // values than columns but not more.
            if (values.size() > columns.size() || (!named && values.size() > 3)) {
                *error = where + "expected address[,user[,password file]], not \"" + DisplayText(line) + "\"";
                return false;
            }
            for (std::size_t i = 0; i < values.size(); ++i) {
                fields[columns[i]] = values[i];
            }
        }
        // A column the line leaves out reads as empty: an empty address is refused next, while an
        // empty user or password file goes into the entry as it is.
        std::string address = fields["address"];
        if (!IsDottedAddress(address)) {
            *error = where + "expected address[,user[,password file]], not \"" + DisplayText(line) + "\"";
            return false;
        }
        if (firstLine.count(address) != 0) {
            *error = where + address + " is already on line " + std::to_string(firstLine[address]);
            return false;
        }
        firstLine[address] = number;
        // Entries are added as they are read, so after a false return the vector may hold the
        // devices before the bad line.
        devices->push_back(FleetDevice{address, fields["user"], fields["password_file"], ""});
    }
    if (devices->empty()) {
        *error = path + " names no device";
        return false;
    }
    return true;
}
