// Checks on the transcript of a child run: lines that must appear in a given order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// True when every line occurs in the transcript, each after the one before; reports the first that
// does not.
inline bool InOrder(const std::string& transcript, const std::vector<std::string>& lines)
{
    std::size_t at = 0;
    for (const std::string& line : lines) {
        at = transcript.find(line, at);
        if (at == std::string::npos) {
            ADD_FAILURE() << "missing or out of order: " << line << "\n" << transcript;
            return false;
        }
        at += line.size();
    }
    return true;
}
