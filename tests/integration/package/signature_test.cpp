// minisign's own keys and signatures, made by Debian's minisign, read and verified by ours.
#include "package/signature.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/run_command.h"

namespace {

// Checks the signature code against the real minisign program: the public keys and signatures it
// wrote are parsed, verified and formatted back, and base64 is tested alone. MinisignSignature
// signs a message through the shell with the maker's key; the first test passes that text to
// ParseSignature, VerifySignature and FormatSignature in turn. The key files under this path are
// only read, while messages and signatures go to a scratch directory.
const std::string keys = TELOQ_TRUST_KEYS;

// minisign's signature file for the message, legacy (the message itself signed) or prehashed.
std::string MinisignSignature(const ScratchDirectory& dir, const std::string& message, bool legacy,
                              const std::string& trustedComment)
{
    WriteWholeFile(dir / "message", message);
    std::string command = std::string(TELOQ_MINISIGN) + " -S" + (legacy ? " -l" : "") + " -s " + keys +
                          "/maker.key -m " + (dir / "message") + " -t '" + trustedComment + "' > /dev/null 2>&1";
    // EXPECT, since gtest's ASSERT cannot be used in a function that returns a value. The tool's
    // output is discarded, so the command is the only hint on failure.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // With no output name given, minisign writes the signature beside the message under this
    // suffix, so the next call replaces both files.
    return ReadWholeFile(dir / "message.minisig");
}

TEST(Signature, MinisignsSignaturesVerifyAndAnyChangeIsCaught)
{
    ScratchDirectory dir;
    PublicKey maker, stranger;
    ASSERT_TRUE(ParsePublicKey(ReadWholeFile(keys + "/maker.pub"), &maker));
    ASSERT_TRUE(ParsePublicKey(ReadWholeFile(keys + "/stranger.pub"), &stranger));
    const std::string message = "the directory's bytes\n" + std::string(1000, '\x01');

    struct Case {
        const char* what;
        bool legacy;
        std::string signedMessage;   // what minisign signed
        std::string trustedComment;  // replaces the signed comment when not empty
        std::vector<PublicKey> trusted;
        int verdict;
    };
    // The first row puts the stranger before the maker: verification has to find the signing key
    // among several, not just try the first.
    const Case cases[] = {
        {"prehashed", false, message, "", {stranger, maker}, SIGNATURE_VERIFIED},
        {"legacy", true, message, "", {maker}, SIGNATURE_VERIFIED},
        {"another message", false, message + "x", "", {maker}, SIGNATURE_BAD},
        {"another message, legacy", true, "x" + message, "", {maker}, SIGNATURE_BAD},
        {"trusted comment changed", false, message, "teloq-package Teloq-4400 target 9.9.9", {maker}, SIGNATURE_BAD},
        {"a key not trusted", false, message, "", {stranger}, SIGNATURE_UNKNOWN_KEY},
        {"no key at all", false, message, "", {}, SIGNATURE_UNKNOWN_KEY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = MinisignSignature(dir, c.signedMessage, c.legacy, "teloq-package Teloq-4400 target 4.1.15");
        Signature signature;
        ASSERT_TRUE(ParseSignature(text, &signature)) << text;
        EXPECT_EQ(signature.prehashed, !c.legacy);
        // Holds in the untrusted rows too, because the maker signs every message and only the
        // trusted list varies.
        EXPECT_EQ(signature.keyId, maker.keyId);
        EXPECT_EQ(signature.trustedComment, "teloq-package Teloq-4400 target 4.1.15");
        // Changed after parsing, so the signature over the message still matches and only
        // minisign's second signature, which covers the trusted comment, can fail.
        if (!c.trustedComment.empty()) {
            signature.trustedComment = c.trustedComment;
        }
        EXPECT_EQ(VerifySignature(signature, c.trusted, reinterpret_cast<const std::uint8_t*>(message.data()),
                                  message.size()),
                  c.verdict);
        // Written back as minisign writes it, the same four lines.
        if (c.trustedComment.empty()) {
            EXPECT_EQ(FormatSignature(signature, "signature from minisign secret key"), text);
        }
    }
}

TEST(Signature, KeyFilesAndIdsAsMinisignWritesThem)
{
    std::string text = ReadWholeFile(keys + "/maker.pub");
    PublicKey key;
    ASSERT_TRUE(ParsePublicKey(text, &key));
    // "untrusted comment: minisign public key 851BF320AB3AFAA6": the id as minisign prints it.
    EXPECT_EQ("untrusted comment: minisign public key " + KeyIdText(key.keyId), text.substr(0, text.find('\n')));
    // minisign prints the id without leading zeros (one key in sixteen has one).
    EXPECT_EQ(KeyIdText({0xEE, 0x91, 0x1C, 0x56, 0xDF, 0xB7, 0xC1, 0x09}), "9C1B7DF561C91EE");
    // The id's bytes print last to first: 0x85 leads and 0xA6 ends. In the id above, the last byte
    // 0x09 therefore prints first, as "9", leaving 15 digits.
    EXPECT_EQ(KeyIdText({0xA6, 0xFA, 0x3A, 0xAB, 0x20, 0xF3, 0x1B, 0x85}), "851BF320AB3AFAA6");
    PublicKey alone;
    // The key line without its comment line has to give the same key.
    ASSERT_TRUE(ParsePublicKey(text.substr(text.find('\n') + 1), &alone));
    EXPECT_EQ(alone.key, key.key);

    // A secret key, a damaged line or no key are no public keys.
    for (const std::string& bad : {ReadWholeFile(keys + "/maker.key"), text.substr(0, text.size() - 6) + "\n",
                                   std::string("untrusted comment: x\n"), std::string()}) {
        EXPECT_FALSE(ParsePublicKey(bad, &key)) << bad;
    }
}

TEST(Signature, Base64RoundTripsAndRefusesWhatIsNot)
{
    // Lengths 0 to 4 cover every remainder modulo 3, hence no, one and two padding characters. The
    // last string states its length because it starts with a NUL.
    for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                     std::string("foob"), std::string("\0\xff\x10", 3)}) {
        std::string encoded = Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        std::vector<std::uint8_t> decoded;
        ASSERT_TRUE(Base64Decode(encoded, &decoded)) << encoded;
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), bytes);
    }
    // A round trip alone would accept any matching pair of functions; this fixes the text itself:
    // "foo" gives "Zm9v", the leftover "b" gives "Yg==".
    EXPECT_EQ(Base64Encode(reinterpret_cast<const std::uint8_t*>("foob"), 4), "Zm9vYg==");
    std::vector<std::uint8_t> decoded;
    // In order: a length not divisible by four, a character outside the alphabet, data after
    // padding, three padding characters, and a NUL inside an otherwise full group of four.
    for (const std::string& bad : {std::string("Zm9"), std::string("Zm9v!A=="), std::string("Zg=a"),
                                   std::string("Z==="), std::string("Zm\0v", 4)}) {
        EXPECT_FALSE(Base64Decode(bad, &decoded)) << bad;
    }
}

}  // namespace
