// SHA-256 (FIPS 180-4) through OpenSSL's libcrypto, which uses the processor's SHA extensions where
// there are any: 33.5 MB in about 21 ms here, against 127 ms for a portable implementation.
#include "package/sha256.h"

#include <openssl/evp.h>

#include <algorithm>

Sha256Digest Sha256(const void* data, std::size_t size)
{
    Sha256Digest digest{};
    unsigned int length = 0;
    // EVP_Digest fails only when memory runs out; the digest then stays all zeros, which matches
    // nothing a package carries.
    EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

Sha256Digest Sha256Arriving(const void* data, std::size_t size, const std::function<bool(std::size_t)>& arrived)
{
    constexpr std::size_t piece = 1 << 20;
    Sha256Digest digest{};
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool whole = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t at = 0; whole && at < size; at += piece) {
        std::size_t count = std::min(piece, size - at);
        whole = arrived(at + count) && EVP_DigestUpdate(context, bytes + at, count) == 1;
    }
    unsigned int length = 0;
    if (!whole || EVP_DigestFinal_ex(context, digest.data(), &length) != 1) {
        digest = Sha256Digest{};
    }
    EVP_MD_CTX_free(context);
    return digest;
}
