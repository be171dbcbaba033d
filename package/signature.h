// Ed25519 public keys and signatures in minisign's format, and their verification (libcrypto).
//
//   public key file:   untrusted comment: minisign public key 851BF320AB3AFAA6
//                      RWSm+jqrIPMbhaJRLPTU5IIeOnOBQUUq4uNGkMs5KodQRP3d3xn35Ngp
//                      (base64 of "Ed", key id[8], Ed25519 public key[32])
//   signature file:    untrusted comment: signature from minisign secret key
//                      RUSm+jqrIPMbhVHiFa6hsvUlxlutd1nqLQec8XXC/CRKRNZXZ+CUUmQmunLHe1...
//                      (base64 of "ED" or "Ed", key id[8], signature[64]; "ED" signs the
//                      BLAKE2b-512 digest of the message, "Ed" the message itself)
//                      trusted comment: teloq-package tlq4400 4.1.15
//                      (base64 of the signature[64] over the first signature and this comment)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId keyId{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = true;  // "ED": the message's BLAKE2b-512 digest was signed
    KeyId keyId{};
    std::array<std::uint8_t, 64> signature{};
    std::string trustedComment;
    std::array<std::uint8_t, 64> globalSignature{};  // over signature and trustedComment
};

// Standard base64 with padding; Decode is false on any other character or a wrong length.
std::string Base64Encode(const std::uint8_t* bytes, std::size_t size);
bool Base64Decode(const std::string& text, std::vector<std::uint8_t>* bytes);

// A public key file's text, or its base64 line alone.
bool ParsePublicKey(const std::string& text, PublicKey* key);
// A signature file's four lines.
bool ParseSignature(const std::string& text, Signature* signature);
// The four lines a signature file holds, as minisign writes them.
std::string FormatSignature(const Signature& signature, const std::string& untrustedComment);
// The key id as minisign prints it: the id read as a little-endian number, in upper-case hex
// without leading zeros.
std::string KeyIdText(const KeyId& keyId);

// What the message's bytes are signed as: itself, or its BLAKE2b-512 digest.
std::vector<std::uint8_t> SignedBytes(bool prehashed, const std::uint8_t* message, std::size_t size);
bool Ed25519Verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* message, std::size_t size,
                   const std::array<std::uint8_t, 64>& signature);

#define SIGNATURE_VERIFIED 0
#define SIGNATURE_UNKNOWN_KEY 1  // no trusted key has the signature's key id
#define SIGNATURE_BAD 2          // the key is trusted, but a signature does not verify
// Checks the signature of the message against the trusted keys: the key by its id, then both
// signatures, as minisign -V does.
int VerifySignature(const Signature& signature, const std::vector<PublicKey>& trusted, const std::uint8_t* message,
                    std::size_t size);

// The trusted keys of this build: the key files named at build time, then every "*.pub" file in
// the key folder (/etc/teloq-upgrade/keys, on Windows %ProgramData%\Teloq\keys, unless the build
// names another), read at each call.
// Files that are not public keys are skipped.
std::vector<PublicKey> TrustedKeys();
// The folder of trusted keys this build reads.
const char* TrustedKeyFolder();
