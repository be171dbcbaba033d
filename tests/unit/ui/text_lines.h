// The lines of a dialog text: CR LF separates them, as in the text boxes.
#pragma once

#include <string>
#include <vector>

namespace ui_test {

inline std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 2;
    }
}

}  // namespace ui_test
