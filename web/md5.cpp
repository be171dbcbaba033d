// MD5 message digest (RFC 1321): 64-byte blocks, little-endian words, the four rounds of 16 steps.
#include "web/md5.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

std::uint32_t RotateLeft(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The per-step shift amounts of the four rounds, four per round.
const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// T[i] = floor(2^32 * |sin(i + 1)|), the table of RFC 1321 section 3.4.
const std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Clears memory in a way the compiler may not drop as a dead store.
void Wipe(void* memory, std::size_t length)
{
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(memory);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = 0;
}

// One block: the 16 little-endian words of block, mixed into state. The working copy of the words
// is cleared afterwards so that no message data stays behind on the stack.
void Md5Transform(std::uint32_t state[4], const unsigned char block[64])
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = static_cast<std::uint32_t>(block[4 * i]) | static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<std::uint32_t>(block[4 * i + 2]) << 16 | static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
    }
    std::uint32_t a = state[0];
    std::uint32_t b = state[1];
    std::uint32_t c = state[2];
    std::uint32_t d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        std::uint32_t f = 0;
        int k = 0;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            k = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;
        }
        const std::uint32_t rotated = RotateLeft(a + f + x[k] + kSine[i], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    Wipe(x, sizeof x);
}

}  // namespace

void Md5Init(Md5Context* context)
{
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->bitCount[0] = 0;
    context->bitCount[1] = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

void Md5Update(Md5Context* context, const void* data, std::size_t length)
{
    const unsigned char* input = static_cast<const unsigned char*>(data);
    std::size_t used = (context->bitCount[0] >> 3) & 0x3f;

    // The bit count is 64 bits in two halves; it wraps modulo 2^64 as the standard allows.
    const std::uint64_t bits = (static_cast<std::uint64_t>(context->bitCount[1]) << 32 | context->bitCount[0]) +
                               (static_cast<std::uint64_t>(length) << 3);
    context->bitCount[0] = static_cast<std::uint32_t>(bits);
    context->bitCount[1] = static_cast<std::uint32_t>(bits >> 32);

    std::size_t offset = 0;
    if (used > 0) {
        const std::size_t room = 64 - used;
        if (length < room) {
            std::memcpy(context->buffer + used, input, length);
            return;
        }
        std::memcpy(context->buffer + used, input, room);
        Md5Transform(context->state, context->buffer);
        offset = room;
    }
    for (; offset + 64 <= length; offset += 64) Md5Transform(context->state, input + offset);
    if (offset < length) std::memcpy(context->buffer, input + offset, length - offset);
}

void Md5Final(unsigned char digest[16], Md5Context* context)
{
    // The length as it was before padding, little-endian, low half first.
    unsigned char lengthBytes[8];
    for (int i = 0; i < 8; ++i) {
        lengthBytes[i] = static_cast<unsigned char>(context->bitCount[i / 4] >> (8 * (i % 4)));
    }
    // Pad with 0x80 and zeros to 56 bytes modulo 64, then the 8 length bytes end the last block.
    static const unsigned char padding[64] = {0x80};
    const std::size_t used = (context->bitCount[0] >> 3) & 0x3f;
    const std::size_t padLength = used < 56 ? 56 - used : 120 - used;
    Md5Update(context, padding, padLength);
    Md5Update(context, lengthBytes, sizeof lengthBytes);

    for (int i = 0; i < 16; ++i) digest[i] = static_cast<unsigned char>(context->state[i / 4] >> (8 * (i % 4)));
    Wipe(context, sizeof *context);
}
