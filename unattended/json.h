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

// A JSON string literal with its quotes. Valid UTF-8 stays UTF-8, each invalid byte becomes U+FFFD,
// and the characters a terminal would act on (controls, and those that reorder or hide text) are
// written as \uXXXX escapes, so that the log is valid JSON that is safe to show.
std::string JsonQuote(const std::string& text);

// Reads a flat object as JsonObject writes it: every value as its text (strings unescaped, numbers
// and booleans as written). False when the line is not such an object.
bool ParseFlatJson(const std::string& line, std::map<std::string, std::string>* fields);
