// minisign-format keys and signatures, and their check; the primitives (Ed25519, BLAKE2b-512) come
// from the crypto library of the platform's build (package/signature_openssl.cpp on Linux,
// windows/crypto.cpp on Windows).
#include "package/signature.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "package/trusted_keys.h"

namespace {

// A character's position here is its six-bit value: Base64Encode indexes with it and Base64Decode
// takes it back from the position found, so the order must not change.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Sizes after base64 decoding: two algorithm letters, the key id, then the key or signature. A key
// is 42 bytes, 56 characters without padding; a signature is 74, 100 characters ending in one '='.
constexpr std::size_t publicKeySize = 2 + 8 + 32;
constexpr std::size_t signatureSize = 2 + 8 + 64;
constexpr off_t largestKeyFile = 4096;

// The lines of a text, without their line ends ("\r\n" too).
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line end adds no empty line, so a bare base64 line saved with a newline still counts
    // as one line in ParsePublicKey.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

std::string Base64Encode(const std::uint8_t* bytes, std::size_t size)
{
    std::string text;
    for (std::size_t at = 0; at < size; at += 3) {
        // A missing second or third byte counts as zero bits here and becomes '=' below: the
        // single byte 0x4D gives 19, 16 and so "TQ==".
        std::uint32_t group = std::uint32_t{bytes[at]} << 16;
        if (at + 1 < size) group |= std::uint32_t{bytes[at + 1]} << 8;
        if (at + 2 < size) group |= bytes[at + 2];
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += at + 1 < size ? alphabet[group >> 6 & 63] : '=';
        text += at + 2 < size ? alphabet[group & 63] : '=';
    }
    return text;
}

bool Base64Decode(const std::string& text, std::vector<std::uint8_t>* bytes)
{
    bytes->clear();
    // Empty text passes and yields no bytes, so callers must check the decoded size, as both
    // parsers do.
    if (text.size() % 4 != 0) {
        return false;
    }
    std::size_t padding = 0;
    // At most two '=' are taken as padding; a further one reaches the loop and is refused, not
    // being in the alphabet.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        // strchr also matches the alphabet's terminating zero, so a zero character has to be ruled
        // out first.
        const char* found = text[i] == '\0' ? nullptr : std::strchr(alphabet, text[i]);
        if (found == nullptr) {
            return false;
        }
        // Old bits are never cleared: they shift out at the top, and the cast keeps the low eight.
        // For "TQ==", 19 then 16 make 1232 with 12 bits counted; shifted right by 4 that is 0x4D.
        bits = bits << 6 | static_cast<std::uint32_t>(found - alphabet);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes->push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return true;
}

bool ParsePublicKey(const std::string& text, PublicKey* key)
{
    std::vector<std::string> lines = Lines(text);
    std::string encoded;
    if (lines.size() == 1) {
        encoded = lines[0];
    } else if (lines.size() >= 2 && StartsWith(lines[0], "untrusted comment: ")) {
        encoded = lines[1];
    }
    // Text in neither accepted form leaves 'encoded' empty, which decodes to no bytes and fails
    // the size check. 'key' is written only after every check has passed.
    std::vector<std::uint8_t> bytes;
    if (!Base64Decode(encoded, &bytes) || bytes.size() != publicKeySize || bytes[0] != 'E' || bytes[1] != 'd') {
        return false;
    }
    std::copy(bytes.begin() + 2, bytes.begin() + 10, key->keyId.begin());
    std::copy(bytes.begin() + 10, bytes.end(), key->key.begin());
    return true;
}

bool ParseSignature(const std::string& text, Signature* signature)
{
    std::vector<std::string> lines = Lines(text);
    std::vector<std::uint8_t> first, global;
    // The line count is tested first because the later conditions index the lines.
    if (lines.size() < 4 || !StartsWith(lines[0], "untrusted comment: ") ||
        !StartsWith(lines[2], "trusted comment: ") || !Base64Decode(lines[1], &first) ||
        !Base64Decode(lines[3], &global) || first.size() != signatureSize || global.size() != 64 || first[0] != 'E' ||
        (first[1] != 'D' && first[1] != 'd')) {
        return false;
    }
    signature->prehashed = first[1] == 'D';
    std::copy(first.begin() + 2, first.begin() + 10, signature->keyId.begin());
    std::copy(first.begin() + 10, first.end(), signature->signature.begin());
    // Kept without its prefix, since the global signature covers only the comment's own text.
    signature->trustedComment = lines[2].substr(std::strlen("trusted comment: "));
    std::copy(global.begin(), global.end(), signature->globalSignature.begin());
    return true;
}

std::string FormatSignature(const Signature& signature, const std::string& untrustedComment)
{
    std::vector<std::uint8_t> first = {'E', static_cast<std::uint8_t>(signature.prehashed ? 'D' : 'd')};
    first.insert(first.end(), signature.keyId.begin(), signature.keyId.end());
    first.insert(first.end(), signature.signature.begin(), signature.signature.end());
    return "untrusted comment: " + untrustedComment + "\n" + Base64Encode(first.data(), first.size()) +
           "\ntrusted comment: " + signature.trustedComment + "\n" +
           Base64Encode(signature.globalSignature.data(), signature.globalSignature.size()) + "\n";
}

std::string KeyIdText(const KeyId& keyId)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The last byte holds the highest digits: an id of 34 12 followed by six zero bytes becomes
    // "0000000000001234", then "1234".
    for (int i = 7; i >= 0; --i) {
        text += digits[keyId[i] >> 4];
        text += digits[keyId[i] & 15];
    }
    // Without leading zeros, as minisign prints it ("%" PRIX64).
    std::size_t first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

int VerifySignature(const Signature& signature, const std::vector<PublicKey>& trusted, const std::uint8_t* message,
                    std::size_t size)
{
    // The first key with the id is the only one tried, so the order of 'trusted' decides between
    // keys sharing an id. TrustedKeys puts the built-in ones first.
    auto key =
        std::find_if(trusted.begin(), trusted.end(), [&](const PublicKey& k) { return k.keyId == signature.keyId; });
    if (key == trusted.end()) {
        return SIGNATURE_UNKNOWN_KEY;
    }
    std::vector<std::uint8_t> signedBytes = SignedBytes(signature.prehashed, message, size);
    // The second check covers the 64 signature bytes followed by the trusted comment, which ties
    // the comment to this signature: a 28-character comment makes 92 bytes.
    std::vector<std::uint8_t> globalBytes(signature.signature.begin(), signature.signature.end());
    globalBytes.insert(globalBytes.end(), signature.trustedComment.begin(), signature.trustedComment.end());
    bool verified = !signedBytes.empty() &&
                    Ed25519Verify(key->key, signedBytes.data(), signedBytes.size(), signature.signature) &&
                    Ed25519Verify(key->key, globalBytes.data(), globalBytes.size(), signature.globalSignature);
    return verified ? SIGNATURE_VERIFIED : SIGNATURE_BAD;
}

const char* TrustedKeyFolder()
{
    return TrustedKeyFolderPath();
}

std::vector<PublicKey> TrustedKeys()
{
    std::vector<PublicKey> keys;
    for (int i = 0; i < BuiltInKeyCount; ++i) {
        PublicKey key;
        if (ParsePublicKey(BuiltInKeyTexts[i], &key)) {
            keys.push_back(key);
        }
    }
    std::vector<std::string> names;
    // A folder that cannot be opened adds no keys; the built-in ones still count.
    if (DIR* folder = opendir(TrustedKeyFolder())) {
        while (dirent* entry = readdir(folder)) {
            std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pub") == 0) {
                names.push_back(name);
            }
        }
        closedir(folder);
    }
    // readdir promises no order; sorting makes the resulting key order repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = std::string(TrustedKeyFolder()) + "/" + name;
        struct stat status {};
        // stat follows links, so a link to a regular file is accepted. Skipping other kinds keeps
        // the read below from blocking on a pipe.
        if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largestKeyFile) {
            continue;
        }
        // A file that cannot be opened reads as empty text, which ParsePublicKey refuses.
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        PublicKey key;
        if (ParsePublicKey(text, &key)) {
            keys.push_back(key);
        }
    }
    return keys;
}
