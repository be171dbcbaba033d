// SHA-256 (FIPS 180-4), for the digests of the firmware package, computed by libcrypto.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(const void* data, std::size_t size);
