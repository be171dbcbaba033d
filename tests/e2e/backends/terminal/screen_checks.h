// Reading a terminal screen captured from tmux: rows, cells (a wide character takes two), the
// dialog frames on it, words in order, and the colours of a row.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display_text.h"

namespace screen_checks {

inline std::vector<std::string> Rows(const std::string& screen)
{
    std::vector<std::string> rows;
    std::istringstream in(screen);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
}

// The byte where the character at a cell starts (the row's length past its end).
inline std::size_t ByteAtCell(const std::string& row, int cell)
{
    std::size_t byte = 0;
    int at = 0;
    for (const DisplayChar& c : DisplayChars(row)) {
        if (at >= cell) break;
        std::string encoded;
        AppendUtf8(encoded, c.code);
        for (char32_t mark : c.marks) AppendUtf8(encoded, mark);
        byte += encoded.size();
        at += c.cells;
    }
    return byte;
}

inline int CellOfByte(const std::string& row, std::size_t byte)
{
    return DisplayWidth(row.substr(0, byte));
}

inline bool Shows(const std::string& screen, const std::string& text)
{
    return screen.find(text) != std::string::npos;
}

inline std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Every word of the text on the screen, in order (a label wraps as the width allows).
inline bool ShowsWordsInOrder(const std::string& screen, const std::string& text)
{
    std::vector<std::string> seen = Words(screen);
    std::size_t at = 0;
    for (const std::string& word : Words(text)) {
        while (at < seen.size() && seen[at].find(word) == std::string::npos) ++at;
        if (at == seen.size()) return false;
        ++at;
    }
    return true;
}

struct Frame {
    int top = -1, bottom = -1, left = -1, right = -1;  // rows and cells of the corners
};

// The frames on the screen, each checked whole: its top and bottom borders and, on every row
// between, a vertical line at both edges. A frame that is cut or broken is not found; problems
// receives what is wrong.
inline std::vector<Frame> WholeFrames(const std::string& screen, std::string* problems)
{
    std::vector<std::string> rows = Rows(screen);
    std::vector<Frame> frames;
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
        std::size_t corner = rows[y].find("\u250C");
        while (corner != std::string::npos) {
            Frame f;
            f.top = y;
            f.left = CellOfByte(rows[y], corner);
            std::size_t end = rows[y].find("\u2510", corner);
            if (end == std::string::npos) {
                *problems += "row " + std::to_string(y) + ": a top border without its right corner\n";
                break;
            }
            f.right = CellOfByte(rows[y], end);
            for (int z = y + 1; z < static_cast<int>(rows.size()); ++z) {
                std::size_t l = ByteAtCell(rows[z], f.left);
                std::size_t r = ByteAtCell(rows[z], f.right);
                if (rows[z].compare(l, 3, "\u2514") == 0 && rows[z].compare(r, 3, "\u2518") == 0) {
                    f.bottom = z;
                    break;
                }
                bool ok = rows[z].compare(l, 3, "\u2502") == 0 && rows[z].compare(r, 3, "\u2502") == 0;
                if (!ok) {
                    *problems += "row " + std::to_string(z) + " breaks the frame at cells " + std::to_string(f.left) +
                                 " and " + std::to_string(f.right) + ": " + rows[z] + "\n";
                    break;
                }
            }
            if (f.bottom > 0) frames.push_back(f);
            corner = rows[y].find("\u250C", end);
        }
    }
    return frames;
}

// Whether the styled row (capture-pane -e) has cells on the focus's blue background.
inline bool HasBlueBackground(const std::string& styledRow)
{
    static const std::regex blue("\x1b\\[([0-9;]*;)?44(;[0-9;]*)?m");
    return std::regex_search(styledRow, blue);
}

}  // namespace screen_checks
