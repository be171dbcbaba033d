// The platform's C runtime where it differs from the host's: the 15-bit rand sequence, strtoul with a
// 32-bit unsigned long, and an atoi that saturates instead of overflowing.
#include "platform/crt.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace crt {

namespace {

// The generator's state. Written by srand (start-up) and by every rand draw, from any thread; a
// compare-and-swap keeps each draw a single step of the one sequence. Starts at 1, as an unseeded
// C runtime does.
std::atomic<std::uint32_t> randomState{1};

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of c as a digit in bases up to 36, or 36 when it is none.
unsigned DigitValue(char c)
{
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 10;
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A') + 10;
    return 36;
}

// The digits of a number as strtol and strtoul read them, with the value saturated at limit.
struct ScannedNumber {
    bool negative;
    bool overflow;            // the digits exceed limit
    bool converted;           // at least one digit was read
    std::uint64_t magnitude;  // at most limit
    const char* end;          // first character after the number, or the text itself when nothing was read
};

ScannedNumber ScanNumber(const char* text, int base, std::uint64_t limit)
{
    ScannedNumber result{false, false, false, 0, text};
    if (text == nullptr || base < 0 || base == 1 || base > 36) return result;
    const char* p = text;
    while (IsSpace(*p)) ++p;
    if (*p == '+' || *p == '-') {
        result.negative = *p == '-';
        ++p;
    }
    // A "0x" prefix counts only when a hexadecimal digit follows; otherwise the 0 alone is the number.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    const auto radix = static_cast<unsigned>(base);
    for (unsigned digit = DigitValue(*p); digit < radix; digit = DigitValue(*++p)) {
        result.converted = true;
        if (result.overflow) continue;
        const std::uint64_t next = result.magnitude * radix + digit;
        if (next > limit) {
            result.overflow = true;
            result.magnitude = limit;
        } else {
            result.magnitude = next;
        }
    }
    if (result.converted) result.end = p;
    return result;
}

}  // namespace

int rand()
{
    std::uint32_t current = randomState.load(std::memory_order_relaxed);
    std::uint32_t next = 0;
    do {
        next = current * 214013u + 2531011u;
    } while (!randomState.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & RAND_MAX_15);
}

void srand(unsigned int seed)
{
    randomState.store(seed, std::memory_order_relaxed);
}

std::uint32_t strtoul(const char* text, char** end, int base)
{
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    const ScannedNumber number = ScanNumber(text, base, limit);
    if (end != nullptr) *end = const_cast<char*>(number.end);
    if (number.overflow) return std::numeric_limits<std::uint32_t>::max();
    const auto value = static_cast<std::uint32_t>(number.magnitude);
    // As in C, a minus sign negates in the unsigned type: "-1" is 4294967295.
    return number.negative ? 0u - value : value;
}

std::int32_t atoi(const char* text)
{
    // The magnitude may reach 2^31 so that INT32_MIN itself is read exactly.
    constexpr std::uint64_t limit = std::uint64_t{1} << 31;
    const ScannedNumber number = ScanNumber(text, 10, limit);
    if (number.negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(number.magnitude));
    if (number.magnitude > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(number.magnitude);
}

}  // namespace crt
