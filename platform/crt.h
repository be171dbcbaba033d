// The platform's C runtime where it differs from the host's: a 15-bit random sequence and a 32-bit
// unsigned long. The names are those of the C library, kept in their own namespace so that they
// never collide with the host's functions of the same name.
#pragma once

#include <cstdint>

namespace crt {

#define RAND_MAX_15 0x7fff

// One process-wide sequence, 0 to 32767, the same for the same seed.
int rand();
void srand(unsigned int seed);

// strtoul with a 32-bit unsigned long: a value beyond 4294967295 saturates there.
std::uint32_t strtoul(const char* text, char** end, int base);

// atoi with a 32-bit int that saturates at INT32_MIN and INT32_MAX instead of wrapping.
std::int32_t atoi(const char* text);

}  // namespace crt
