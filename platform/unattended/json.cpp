// Flat JSON objects: writing with every byte escaped that JSON needs escaped, and reading them back.
#include "platform/unattended/json.h"

#include <cstdio>
#include <cstdlib>

std::string JsonQuote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

JsonObject& JsonObject::Text(const std::string& name, const std::string& value)
{
    fields_.emplace_back(name, JsonQuote(value));
    return *this;
}

JsonObject& JsonObject::Number(const std::string& name, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    fields_.emplace_back(name, text);
    return *this;
}

JsonObject& JsonObject::Integer(const std::string& name, long long value)
{
    fields_.emplace_back(name, std::to_string(value));
    return *this;
}

JsonObject& JsonObject::Boolean(const std::string& name, bool value)
{
    fields_.emplace_back(name, value ? "true" : "false");
    return *this;
}

std::string JsonObject::Line() const
{
    std::string line = "{";
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        line += (i == 0 ? "" : ",") + JsonQuote(fields_[i].first) + ":" + fields_[i].second;
    }
    return line + "}";
}

namespace {

// Reads a string literal at text[at] (the opening quote); false on a malformed one.
bool ReadString(const std::string& text, std::size_t& at, std::string* out)
{
    if (at >= text.size() || text[at] != '"') {
        return false;
    }
    out->clear();
    for (++at; at < text.size(); ++at) {
        char c = text[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (++at >= text.size()) {
            return false;
        }
        switch (text[at]) {
        case 'n':
            *out += '\n';
            break;
        case 'r':
            *out += '\r';
            break;
        case 't':
            *out += '\t';
            break;
        case 'u': {
            if (at + 4 >= text.size()) {
                return false;
            }
            std::string digits = text.substr(at + 1, 4);
            char* end = nullptr;
            unsigned long code = std::strtoul(digits.c_str(), &end, 16);
            if (end != digits.c_str() + 4) {
                return false;
            }
            *out += static_cast<char>(code & 0xff);
            at += 4;
            break;
        }
        default:
            *out += text[at];
        }
    }
    return false;
}

}  // namespace

bool ParseFlatJson(const std::string& line, std::map<std::string, std::string>* fields)
{
    fields->clear();
    std::size_t at = 0;
    if (line.empty() || line[0] != '{') {
        return false;
    }
    ++at;
    while (at < line.size() && line[at] != '}') {
        std::string name;
        std::string value;
        if (!ReadString(line, at, &name) || at >= line.size() || line[at] != ':') {
            return false;
        }
        ++at;
        if (at < line.size() && line[at] == '"') {
            if (!ReadString(line, at, &value)) {
                return false;
            }
        } else {
            std::size_t end = line.find_first_of(",}", at);
            if (end == std::string::npos) {
                return false;
            }
            value = line.substr(at, end - at);
            at = end;
        }
        (*fields)[name] = value;
        if (at < line.size() && line[at] == ',') {
            ++at;
        }
    }
    return at < line.size();
}
