// The TFTP wire: opcodes and 16-bit big-endian fields (RFC 1350, RFC 2347).
#pragma once

#include <cstdint>

enum : std::uint16_t {
    OpcodeReadRequest = 1,
    OpcodeWriteRequest = 2,
    OpcodeData = 3,
    OpcodeAck = 4,
    OpcodeError = 5,
    OpcodeOptionAck = 6,
};

inline void PutU16BE(unsigned char* p, std::uint16_t value)
{
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value & 0xff);
}

inline std::uint16_t GetU16BE(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] * 256 + p[1]);
}
