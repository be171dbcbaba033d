// One JSON object a line: the unattended run's log events and the fleet runner's reading of them.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// A flat JSON object built field by field, in the order given.
class JsonObject {
public:
    JsonObject& Text(const std::string& name, const std::string& value);
    JsonObject& Number(const std::string& name, double value);
    JsonObject& Integer(const std::string& name, long long value);
    JsonObject& Boolean(const std::string& name, bool value);
    // {"a":"x","b":1}
    std::string Line() const;

private:
    std::vector<std::pair<std::string, std::string>> fields_;  // name, encoded value
};

// A JSON string literal with its quotes. Bytes from 0x80 up are written as \u00XX (read as
// Latin-1), so that a device's text in any encoding still gives valid JSON.
std::string JsonQuote(const std::string& text);

// Reads a flat object as JsonObject writes it: every value as its text (strings unescaped, numbers
// and booleans as written). False when the line is not such an object.
bool ParseFlatJson(const std::string& line, std::map<std::string, std::string>* fields);
