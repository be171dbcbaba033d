// Model text to GTK text: UTF-8 checked byte by byte, control bytes shown, mnemonics translated.
#include "platform/desktop/text.h"

#include <cstdint>

namespace {

constexpr char replacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence at text[i], 0 when the bytes there are not one. Overlong
// forms, surrogates and values past U+10FFFF are not valid.
std::size_t SequenceLength(const std::string& text, std::size_t i)
{
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    std::uint8_t lead = byte(i);
    std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    std::uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        value = value << 6 | (byte(i + k) & 0x3F);
    }
    static const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string DisplayText(const std::string& text, bool lineBreaks)
{
    std::string shown;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (lineBreaks && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            shown += '\n';
            i += 2;
            continue;
        }
        if (lineBreaks && c == '\n') {
            shown += '\n';
            ++i;
            continue;
        }
        std::size_t length = SequenceLength(text, i);
        bool control = length == 1 && (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F);
        // C1 controls (U+0080 to U+009F) are control characters too.
        bool c1 = length == 2 && static_cast<std::uint8_t>(c) == 0xC2 && static_cast<std::uint8_t>(text[i + 1]) < 0xA0;
        if (length == 0 || control || c1) {
            shown += replacement;
            i += length == 0 ? 1 : length;
            continue;
        }
        shown.append(text, i, length);
        i += length;
    }
    return shown;
}

std::string MnemonicLabel(const std::string& text)
{
    std::string label;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            label += "__";
        } else if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            label += text[i] == '&' ? "&" : "_" + std::string(1, text[i]);
        } else {
            label += text[i];
        }
    }
    return label;
}
