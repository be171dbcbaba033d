// Signing a package's directory with a minisign secret key (Ed25519, libcrypto).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/signature.h"

struct SigningKey {
    KeyId keyId{};
    std::array<std::uint8_t, 64> secret{};  // Ed25519 seed, then the public key
};

// Reads a minisign secret key file; an encrypted one asks for its password on the terminal, or
// reads it as one line from standard input when that is not a terminal. False with the reason
// (unreadable, not a secret key, wrong password).
bool LoadSigningKey(const std::string& path, SigningKey* key, std::string* reason);

// The signature file text over the directory's bytes, prehashed as minisign signs by default, with
// the trusted comment.
std::string SignDirectory(const SigningKey& key, const std::vector<std::uint8_t>& directory,
                          const std::string& trustedComment);
