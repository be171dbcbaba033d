// MD5 message digest (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Context {
    std::uint32_t state[4];     // chaining words A, B, C, D
    std::uint32_t bitCount[2];  // message length in bits, low half first
    unsigned char buffer[64];   // the block being filled
};

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const void* data, std::size_t length);
// Writes the 16-byte digest, then clears the whole context to zero.
void Md5Final(unsigned char digest[16], Md5Context* context);
