// Signing a package's directory with a minisign secret key (Ed25519, libcrypto).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "package/signature.h"

struct SigningKey {
    KeyId keyId{};
    std::array<std::uint8_t, 64> secret{};  // Ed25519 seed, then the public key
};

// The key of a minisign secret key file's text; for an encrypted one, asks for the password of the
// file at 'path' on the terminal, or reads it as one line from standard input when that is not a
// terminal. False with the reason (not a secret key, wrong password).
bool LoadSigningKey(const std::string& path, const std::string& text, SigningKey* key, std::string* reason);

// The signature file text over the directory's bytes, prehashed as minisign signs by default, with
// the trusted comment.
std::string SignDirectory(const SigningKey& key, const std::vector<std::uint8_t>& directory,
                          const std::string& trustedComment);
