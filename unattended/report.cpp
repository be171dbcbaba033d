// Report rows and files, CSV or JSON.
#include "unattended/report.h"

#include <cstdio>
#include <fstream>
#include <string_view>

#include "platform/display_text.h"

std::string CsvField(const std::string& text)
{
    std::string shown = DisplayLines(text);
    if (!shown.empty() && std::string_view("=+-@\t\r").find(shown[0]) != std::string_view::npos) {
        shown.insert(0, "'");
    }
    if (shown.find_first_of(",\"\r\n") == std::string::npos) {
        return shown;
    }
    std::string quoted = "\"";
    for (char c : shown) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

ReportRow& ReportRow::Text(const std::string& name, const std::string& value)
{
    csv_.push_back(CsvField(value));
    json_.Text(name, value);
    return *this;
}

ReportRow& ReportRow::Number(const std::string& name, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    csv_.push_back(text);
    json_.Number(name, value);
    return *this;
}

ReportRow& ReportRow::Integer(const std::string& name, long long value)
{
    csv_.push_back(std::to_string(value));
    json_.Integer(name, value);
    return *this;
}

std::string ReportRow::CsvLine() const
{
    std::string line;
    for (std::size_t i = 0; i < csv_.size(); ++i) {
        line += (i > 0 ? "," : "") + csv_[i];
    }
    return line;
}

std::string ReportRow::JsonLine() const
{
    return json_.Line();
}

bool WriteReport(const std::string& path, const std::vector<std::string>& columns, const std::vector<ReportRow>& rows)
{
    std::ofstream out(path, std::ios::binary);
    bool json = path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0;
    if (json) {
        out << "[\n";
    } else {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            out << (i > 0 ? "," : "") << columns[i];
        }
        out << "\r\n";
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (json) {
            out << "  " << rows[i].JsonLine() << (i + 1 < rows.size() ? ",\n" : "\n");
        } else {
            out << rows[i].CsvLine() << "\r\n";
        }
    }
    if (json) {
        out << "]\n";
    }
    out.close();
    return static_cast<bool>(out);
}
