// minisign secret keys and Ed25519 signatures.
//
//   secret key file:  untrusted comment: minisign encrypted secret key
//                     RWRTY0IyDyp2RoCKozCIapn/0WPQLX2c/ks0xdCjV7NkzL7oqpkAAAACAAAAAAAAAEAAAAAA6VxO...
//   (base64 of: "Ed", kdf "Sc" (scrypt) or 0 0 (not encrypted), checksum "B2", salt[32],
//    opslimit u64 LE, memlimit u64 LE, then key id[8], secret key[64], checksum[32], these last
//    104 bytes XORed with the scrypt output when encrypted)
#include "tools/package/signing.h"

#include <termios.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

namespace {

// Turns the text of a minisign secret key file into an Ed25519 key and signs a package's directory
// with it. LoadSigningKey decodes the file, and for an encrypted key takes the password from
// ReadPassword, runs scrypt with the costs from ScryptParameters and XORs the output over the key
// bytes. It accepts the result only when PublicKeyMatches agrees. SignDirectory then calls Sign
// twice, on the directory and on that first signature with its comment, so it needs a key that
// LoadSigningKey accepted.
constexpr std::size_t secretKeySize = 158;
// Offsets into the decoded key: the 32-byte salt ends at 38, the two 8-byte limits end at 54, and
// the last 104 bytes end at 158, which is secretKeySize.
constexpr std::size_t saltAt = 6, opsLimitAt = 38, memLimitAt = 46, keyAt = 54, keyBytes = 104;

std::uint64_t LittleEndian(const std::uint8_t* at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        // Taking the highest byte first gives the same value on any host: 00 00 00 02 and four
        // zero bytes yield 0x02000000, which is 33554432.
        value = value << 8 | at[i];
    }
    return value;
}

// The scrypt parameters libsodium derives from minisign's opslimit and memlimit.
void ScryptParameters(std::uint64_t opsLimit, std::uint64_t memLimit, std::uint64_t* n, std::uint64_t* r,
                      std::uint64_t* p)
{
    if (opsLimit < 32768) {
        opsLimit = 32768;
    }
    *r = 8;
    int nLog2 = 1;
    // The tighter of the two limits decides n. The result has to equal the parameters the key was
    // encrypted with, since another n, r or p gives a different stream and the right password
    // would be refused.
    if (opsLimit < memLimit / 32) {
        *p = 1;
        std::uint64_t maxN = opsLimit / (*r * 4);
        // Finds the largest power of two not above maxN, but at least 2, because scrypt takes only
        // a power of two greater than 1.
        for (; nLog2 < 63; ++nLog2) {
            if (std::uint64_t{1} << nLog2 > maxN / 2) {
                break;
            }
        }
    } else {
        // For example, opsLimit 33554432 and memLimit 1073741824 come here: maxN is 1048576, the
        // loop stops at nLog2 = 20, maxRp is 8388608 / 1048576 = 8, and p becomes 1.
        std::uint64_t maxN = memLimit / (*r * 128);
        for (; nLog2 < 63; ++nLog2) {
            if (std::uint64_t{1} << nLog2 > maxN / 2) {
                break;
            }
        }
        std::uint64_t maxRp = (opsLimit / 4) / (std::uint64_t{1} << nLog2);
        if (maxRp > 0x3fffffff) {
            maxRp = 0x3fffffff;
        }
        *p = maxRp / *r;
    }
    *n = std::uint64_t{1} << nLog2;
}

// One line from standard input; on a terminal asked for on standard error without echo.
std::string ReadPassword(const std::string& path)
{
    bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "Password for %s: ", path.c_str());
        tcgetattr(STDIN_FILENO, &saved);
        // Only the echo flag changes, in a copy, so that the saved settings can be put back once
        // the line is read.
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed either, so the cursor is moved on here.
        std::fprintf(stderr, "\n");
    }
    // getline removes the newline but leaves a carriage return before it, which would count as
    // part of the password.
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    return password;
}

// The public key that belongs to the seed: equal to the key's second half exactly when the key
// was decrypted with the right password.
bool PublicKeyMatches(const std::array<std::uint8_t, 64>& secret)
{
    // Only the first 32 bytes, the seed, go in. Decrypting with a wrong password raises no error
    // and just yields other bytes, so this comparison is what detects it.
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.data(), 32);
    std::uint8_t derived[32];
    std::size_t length = sizeof derived;
    bool matches = key != nullptr && EVP_PKEY_get_raw_public_key(key, derived, &length) == 1 && length == 32 &&
                   std::memcmp(derived, secret.data() + 32, 32) == 0;
    EVP_PKEY_free(key);
    return matches;
}

std::array<std::uint8_t, 64> Sign(const SigningKey& key, const std::vector<std::uint8_t>& message)
{
    std::array<std::uint8_t, 64> signature{};
    EVP_PKEY* secret = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.secret.data(), 32);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t length = signature.size();
    // Ed25519 signs the whole message in one call and takes no separate digest, hence the null
    // arguments.
    if (secret == nullptr || context == nullptr ||
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, secret) != 1 ||
        EVP_DigestSign(context, signature.data(), &length, message.data(), message.size()) != 1) {
        // Only an exhausted memory gets here; a signature of zeros verifies with no key.
        signature.fill(0);
    }
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(secret);
    return signature;
}

}  // namespace

bool LoadSigningKey(const std::string& path, const std::string& text, SigningKey* key, std::string* reason)
{
    std::istringstream lines(text);
    std::string comment, encoded;
    std::getline(lines, comment);
    std::getline(lines, encoded);
    if (!encoded.empty() && encoded.back() == '\r') {
        encoded.pop_back();
    }
    std::vector<std::uint8_t> bytes;
    // The size is tested before the first byte is indexed, so an empty or truncated key ends here.
    // rfind with position 0 is a prefix test.
    if (comment.rfind("untrusted comment: ", 0) != 0 || !Base64Decode(encoded, &bytes) ||
        bytes.size() != secretKeySize || bytes[0] != 'E' || bytes[1] != 'd' || bytes[4] != 'B' || bytes[5] != '2') {
        *reason = "not a minisign secret key (make one with: minisign -G -p maker.pub -s maker.key)";
        return false;
    }
    bool encrypted = bytes[2] == 'S' && bytes[3] == 'c';
    if (!encrypted && (bytes[2] != 0 || bytes[3] != 0)) {
        *reason = "a minisign secret key with an unknown encryption";
        return false;
    }
    if (encrypted) {
        std::string password = ReadPassword(path);
        std::uint64_t n = 0, r = 0, p = 0;
        ScryptParameters(LittleEndian(&bytes[opsLimitAt]), LittleEndian(&bytes[memLimitAt]), &n, &r, &p);
        std::uint8_t stream[keyBytes];
        // libcrypto refuses to run scrypt above a memory limit, and its default is too low for
        // large n. This allows the 128 * r * p bytes of blocks, the 128 * r * (n + 2) bytes of
        // tables and some slack.
        std::uint64_t memory = 128 * r * p + 128 * r * (n + 2) + 65536;
        if (EVP_PBE_scrypt(password.data(), password.size(), &bytes[saltAt], 32, n, r, p, memory, stream,
                           sizeof stream) != 1) {
            *reason = "cannot derive the key from the password (scrypt failed)";
            return false;
        }
        for (std::size_t i = 0; i < keyBytes; ++i) {
            bytes[keyAt + i] ^= stream[i];
        }
    }
    // Both parts are copied out before the check below, so the caller must not use *key when the
    // result is false.
    std::copy(&bytes[keyAt], &bytes[keyAt + 8], key->keyId.begin());
    std::copy(&bytes[keyAt + 8], &bytes[keyAt + 72], key->secret.begin());
    if (!PublicKeyMatches(key->secret)) {
        *reason = encrypted ? "wrong password for the signing key" : "damaged minisign secret key";
        return false;
    }
    return true;
}

std::string SignDirectory(const SigningKey& key, const std::vector<std::uint8_t>& directory,
                          const std::string& trustedComment)
{
    Signature signature;
    signature.prehashed = true;
    signature.keyId = key.keyId;
    signature.signature = Sign(key, SignedBytes(true, directory.data(), directory.size()));
    signature.trustedComment = trustedComment;
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    // The second signature covers the first one's 64 bytes followed by the comment, which ties the
    // comment to this directory: changing it, or moving it to another signature, fails
    // verification. The first signature must therefore exist already.
    global.insert(global.end(), trustedComment.begin(), trustedComment.end());
    signature.globalSignature = Sign(key, global);
    return FormatSignature(signature, "signature from minisign secret key");
}
