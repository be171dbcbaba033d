// Text from outside made safe to show: strict UTF-8 decoding, placeholders, widths in cells.
#include "platform/display_text.h"

#include <algorithm>
#include <iterator>

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Characters two cells wide: the East Asian wide and fullwidth blocks and the emoji blocks.
constexpr Range wideRanges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18AFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
    {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
    {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
    {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// Combining marks and variation selectors: no cell of their own, they sit on the character before.
constexpr Range combiningRanges[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
    {0x05C7, 0x05C7},   {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x06E7, 0x06E8},   {0x06EA, 0x06ED}, {0x0900, 0x0902}, {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948},
    {0x094D, 0x094D},   {0x0951, 0x0957}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF},   {0x20D0, 0x20FF}, {0x302A, 0x302D}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xE0100, 0xE01EF},
};

// Characters that are not text on the screen: they reorder, join or hide what follows, or mean
// nothing at all (noncharacters, tags). Each shows as the placeholder.
constexpr Range hiddenRanges[] = {
    {0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E},
    {0x2060, 0x206F}, {0xFDD0, 0xFDEF}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE007F},
};

template <std::size_t N>
bool InRanges(const Range (&ranges)[N], char32_t code)
{
    auto it = std::upper_bound(std::begin(ranges), std::end(ranges), code,
                               [](char32_t value, const Range& range) { return value < range.first; });
    return it != std::begin(ranges) && code <= std::prev(it)->last;
}

bool IsControl(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

bool IsHidden(char32_t code)
{
    // Noncharacters end every plane (U+xFFFE and U+xFFFF).
    return (code & 0xFFFE) == 0xFFFE || InRanges(hiddenRanges, code);
}

}  // namespace

Utf8Char DecodeUtf8(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        return Utf8Char{lead, 1, true};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return Utf8Char{};
    }
    if (at + length > text.size()) {
        return Utf8Char{};
    }
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            return Utf8Char{};
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return Utf8Char{};
    }
    return Utf8Char{value, length, true};
}

bool IsInvisible(char32_t code)
{
    return IsControl(code) || IsHidden(code);
}

std::vector<DisplayChar> DisplayChars(std::string_view text)
{
    std::vector<DisplayChar> shown;
    for (std::size_t at = 0; at < text.size();) {
        Utf8Char decoded = DecodeUtf8(text, at);
        at += decoded.bytes;
        char32_t code = decoded.code;
        if (!decoded.valid || IsInvisible(code)) {
            shown.push_back(DisplayChar{displayPlaceholder, {}, 1});
            continue;
        }
        if (InRanges(combiningRanges, code)) {
            if (shown.empty() || shown.back().code == displayPlaceholder) {
                shown.push_back(DisplayChar{displayPlaceholder, {}, 1});
            } else if (shown.back().marks.size() < 4) {
                shown.back().marks += code;
            }
            continue;
        }
        shown.push_back(DisplayChar{code, {}, InRanges(wideRanges, code) ? 2 : 1});
    }
    return shown;
}

void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

namespace {

std::string Encode(const std::vector<DisplayChar>& chars, int cells)
{
    std::string out;
    int used = 0;
    for (const DisplayChar& c : chars) {
        if (used + c.cells > cells) {
            break;
        }
        used += c.cells;
        AppendUtf8(out, c.code);
        for (char32_t mark : c.marks) {
            AppendUtf8(out, mark);
        }
    }
    return out;
}

}  // namespace

std::string DisplayText(std::string_view text)
{
    // Plain printable ASCII, the usual case, needs no work.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        return std::string(text);
    }
    std::vector<DisplayChar> chars = DisplayChars(text);
    return Encode(chars, static_cast<int>(chars.size()) * 2);
}

std::string DisplayLines(std::string_view text)
{
    std::string shown;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        shown += DisplayText(text.substr(start, end - start));
        if (end < text.size()) {
            shown += '\n';
        }
        start = end + 1;
    }
    return shown;
}

int DisplayWidth(std::string_view text)
{
    int cells = 0;
    for (const DisplayChar& c : DisplayChars(text)) {
        cells += c.cells;
    }
    return cells;
}

std::string DisplayPrefix(std::string_view text, int cells)
{
    return Encode(DisplayChars(text), std::max(cells, 0));
}
