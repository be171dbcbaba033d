// The part of the children's seam that is the same on every platform: Windows' command-line
// quoting (children_win32.cpp uses it; the tests check it on Linux too).
#include "unattended/children.h"

namespace children {

// "C:\Program Files\pkg.exe" and a\"b stand as they are read back: C:\Program Files\pkg.exe, a"b.
// A run of backslashes is literal except before a quote, where each pair gives one backslash and an
// odd one out makes the quote literal.
std::string QuoteWindowsArgument(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the run is doubled and one more escapes the quote; elsewhere it stays.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // The closing quote follows: the run before it is doubled so that it stays literal.
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string WindowsCommandLine(const std::vector<std::string>& arguments)
{
    std::string line;
    for (const std::string& argument : arguments) {
        line += (line.empty() ? "" : " ") + QuoteWindowsArgument(argument);
    }
    return line;
}

}  // namespace children
