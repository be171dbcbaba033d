// SHA-256, BLAKE2b-512 and Ed25519 for the package checks, from libgcrypt.
#include <gcrypt.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "package/sha256.h"
#include "package/signature.h"

namespace {

// The library is set up once, before its first use, from whichever thread comes first.
void StartLibrary()
{
    static std::once_flag started;
    std::call_once(started, [] {
        // libgcrypt wants the version check before any other call, since it also initialises the
        // library; the finished flag comes last, after the settings. Secure memory is switched off
        // because only public data is hashed and verified here.
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

}  // namespace

Sha256Digest Sha256(const void* data, std::size_t size)
{
    StartLibrary();
    Sha256Digest digest{};
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), data, size);
    return digest;
}

// Hashes data that may still be coming in: before each piece is touched, arrived gets the offset
// where that piece ends and says whether to go on. A false answer, or a context that cannot be
// opened, returns the digest still zero-filled.
Sha256Digest Sha256Arriving(const void* data, std::size_t size, const std::function<bool(std::size_t)>& arrived)
{
    StartLibrary();
    // Pieces of 1 MiB: for 2,500,000 bytes arrived is asked for 1048576, 2097152 and 2500000. With
    // size 0 it is not asked at all, and the result is the hash of empty input.
    constexpr std::size_t piece = 1 << 20;
    Sha256Digest digest{};
    gcry_md_hd_t context = nullptr;
    bool whole = gcry_md_open(&context, GCRY_MD_SHA256, 0) == 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t at = 0; whole && at < size; at += piece) {
        std::size_t count = std::min(piece, size - at);
        whole = arrived(at + count);
        if (whole) {
            gcry_md_write(context, bytes + at, count);
        }
    }
    if (whole) {
        // The pointer from gcry_md_read belongs to the context, so the digest is copied out before
        // the close.
        std::memcpy(digest.data(), gcry_md_read(context, GCRY_MD_SHA256), digest.size());
    }
    gcry_md_close(context);
    return digest;
}

// Gives the bytes the signature covers: a copy of the message itself, or its 64-byte BLAKE2b-512
// digest when prehashed.
std::vector<std::uint8_t> SignedBytes(bool prehashed, const std::uint8_t* message, std::size_t size)
{
    if (!prehashed) {
        return std::vector<std::uint8_t>(message, message + size);
    }
    StartLibrary();
    std::vector<std::uint8_t> digest(64);
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), message, size);
    return digest;
}

bool Ed25519Verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* message, std::size_t size,
                   const std::array<std::uint8_t, 64>& signature)
{
    StartLibrary();
    gcry_sexp_t publicKey = nullptr, signed_ = nullptr, data = nullptr;
    // Each %b takes an int length and then a pointer. The signature's first 32 bytes are r, the
    // last 32 s. A failed build skips the rest and leaves their pointers null, which the releases
    // below accept.
    bool built = gcry_sexp_build(&publicKey, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                                 static_cast<int>(key.size()), key.data()) == 0 &&
                 gcry_sexp_build(&signed_, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                                 signature.data() + 32) == 0 &&
                 gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                                 static_cast<int>(size), message) == 0;
    // Zero means the signature matches; a mismatch and any library error both end as false.
    bool verified = built && gcry_pk_verify(signed_, data, publicKey) == 0;
    gcry_sexp_release(publicKey);
    gcry_sexp_release(signed_);
    gcry_sexp_release(data);
    return verified;
}
