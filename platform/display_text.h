// Text from outside (device values, captions made from them) made safe to show: valid UTF-8 keeps
// its characters, every control character and invalid byte becomes a visible placeholder, and
// widths are counted in character cells. Pure functions, shared by every backend that draws text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Shown instead of a control character, an invalid byte or a character that has no width of its own
// where nothing precedes it: U+FFFD, the replacement character.
inline constexpr char32_t displayPlaceholder = 0xFFFD;

// One cell-sized piece of shown text: a base character, the combining marks that sit on it (at most
// four), and its width in cells (1, or 2 for wide East Asian characters and emoji).
struct DisplayChar {
    char32_t code = ' ';
    std::u32string marks;
    int cells = 1;
};

// The characters of 8-bit text as they are shown. Bytes that do not form valid UTF-8 (overlong
// forms, surrogates, values above U+10FFFF, cut sequences) each become one placeholder; so do the C0
// and C1 control characters, DEL, and the characters that reorder or hide text (bidirectional
// controls, zero-width joiners and spaces, the byte order mark).
std::vector<DisplayChar> DisplayChars(std::string_view text);
// The same as valid UTF-8: nothing in it is a control character.
std::string DisplayText(std::string_view text);
// The cells the shown text takes.
int DisplayWidth(std::string_view text);
// The shown text cut to at most the given cells; a wide character that would straddle the edge is
// left out.
std::string DisplayPrefix(std::string_view text, int cells);
// The same line by line: each line feed kept, everything else as DisplayText makes it.
std::string DisplayLines(std::string_view text);
// Appends a code point as UTF-8.
void AppendUtf8(std::string& out, char32_t code);

// One character of 8-bit text as the display rule reads it: a valid UTF-8 sequence, or one invalid
// byte (valid false, code the placeholder).
struct Utf8Char {
    char32_t code = displayPlaceholder;
    std::size_t bytes = 1;
    bool valid = false;
};
Utf8Char DecodeUtf8(std::string_view text, std::size_t at);
// True for a valid character that is shown as the placeholder: a control character, or one that
// reorders, joins or hides text.
bool IsInvisible(char32_t code);
