// The SHA-256 of some bytes as the simulated device prints it: 64 lower-case hexadecimal digits.
#pragma once

#include <cstdio>
#include <string>

#include "package/sha256.h"

inline std::string Sha256Hex(const void* data, std::size_t size)
{
    std::string hex;
    char pair[3];
    for (std::uint8_t byte : Sha256(data, size)) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}
