// Device query sequence: warning, address, device identity, stage decision, confirmation.
#include "app/query.h"

#include <cstdint>

#include "platform/platform.h"

// Up to three components, each read with the platform's strtoul in base 0, combined as
// value * 100 + number. The platform's arithmetic is 32-bit, so the sum is kept in a u32 and wraps
// there; the signed result is its two's complement reading. "4.1.15" gives 40115, "3.1.08" gives
// 30100 (08 reads as octal 0 and the 8 is never read).
std::int32_t VersionValue(const char* text) {
    std::uint32_t value = 0;
    const char* position = text;
    for (int component = 0; component < 3; ++component) {
        char* end = nullptr;
        const std::uint32_t number = crt::strtoul(position, &end, 0);
        value = value * 100u + number;
        position = end;
        if (*position == '\0') break;
        // Exactly one character separates the components, whatever it is.
        ++position;
    }
    return static_cast<std::int32_t>(value);
}
