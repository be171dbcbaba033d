// The signature's primitives from libcrypto: BLAKE2b-512 for prehashed signatures, Ed25519.
#include <openssl/evp.h>

#include "package/signature.h"

std::vector<std::uint8_t> SignedBytes(bool prehashed, const std::uint8_t* message, std::size_t size)
{
    if (!prehashed) {
        return std::vector<std::uint8_t>(message, message + size);
    }
    std::vector<std::uint8_t> digest(64);
    unsigned int length = 0;
    if (EVP_Digest(message, size, digest.data(), &length, EVP_blake2b512(), nullptr) != 1) {
        // An empty result tells VerifySignature that hashing failed, and it then answers
        // SIGNATURE_BAD.
        digest.clear();
    }
    return digest;
}

bool Ed25519Verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* message, std::size_t size,
                   const std::array<std::uint8_t, 64>& signature)
{
    EVP_PKEY* publicKey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named and the message goes in with one call.
    // Failures may return zero or a negative number, hence the comparisons with 1.
    bool verified = publicKey != nullptr && context != nullptr &&
                    EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, publicKey) == 1 &&
                    EVP_DigestVerify(context, signature.data(), signature.size(), message, size) == 1;
    // Both free functions accept null, so this cleanup also serves when either allocation failed.
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(publicKey);
    return verified;
}
