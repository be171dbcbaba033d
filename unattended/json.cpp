// Flat JSON objects: writing with every byte escaped that JSON needs escaped, and reading them back.
#include "unattended/json.h"

#include <cstdio>
#include <cstdlib>

#include "platform/display_text.h"

namespace {

void AppendEscaped(std::string& out, char32_t code)
{
    char escaped[16];
    if (code >= 0x10000) {
        char32_t above = code - 0x10000;
        std::snprintf(escaped, sizeof escaped, "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (above >> 10)),
                      static_cast<unsigned>(0xDC00 + (above & 0x3FF)));
    } else {
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(code));
    }
    out += escaped;
}

}  // namespace

std::string JsonQuote(const std::string& text)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        Utf8Char c = DecodeUtf8(text, at);
        at += c.bytes;
        switch (c.code) {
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
            if (c.valid && IsInvisible(c.code)) {
                AppendEscaped(out, c.code);
            } else {
                AppendUtf8(out, c.code);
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

// Reads the four hex digits after the "u" at text[at]; at is left on the last of them.
bool ReadHex4(const std::string& text, std::size_t& at, unsigned long* code)
{
    if (at + 4 >= text.size()) {
        return false;
    }
    std::string digits = text.substr(at + 1, 4);
    char* end = nullptr;
    *code = std::strtoul(digits.c_str(), &end, 16);
    if (end != digits.c_str() + 4) {
        return false;
    }
    at += 4;
    return true;
}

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
            unsigned long code = 0;
            if (!ReadHex4(text, at, &code)) {
                return false;
            }
            // A high surrogate and its low one make one character; either alone is no character.
            unsigned long low = 0;
            std::size_t lowAt = at + 2;
            if (code >= 0xD800 && code < 0xDC00 && text.compare(at + 1, 2, "\\u") == 0 && ReadHex4(text, lowAt, &low) &&
                low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                at = lowAt;
            } else if (code >= 0xD800 && code < 0xE000) {
                code = displayPlaceholder;
            }
            AppendUtf8(*out, static_cast<char32_t>(code));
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
