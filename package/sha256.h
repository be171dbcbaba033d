// SHA-256 (FIPS 180-4), for the digests of the firmware package, computed by libcrypto.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(const void* data, std::size_t size);

// The same over bytes still arriving: before each piece it hashes, 'arrived' is given how many bytes
// from 'data' on that piece needs and returns once they are there, or false when they never will
// (the digest is then all zeros, which matches nothing a package carries).
Sha256Digest Sha256Arriving(const void* data, std::size_t size, const std::function<bool(std::size_t)>& arrived);
