// SHA-256: the standard's vectors through our call of the library, at once and over bytes that
// arrive in pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "package/sha256.h"

namespace {

// Gives two lower-case digits for each byte, first byte first, to match the way the expected
// digests are written. The padding to two digits keeps a byte such as 0x0a from shrinking to "a".
std::string Hex(const Sha256Digest& digest)
{
    std::string text;
    // Two digits and the NUL that snprintf writes.
    char pair[3];
    for (std::uint8_t b : digest) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

TEST(Sha256, KnownVectors)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    // The third message is 56 bytes long: with the padding bit and the 8-byte length it no longer
    // fits one 64-byte block, so a second is needed.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // Cut to 20 characters to keep the million-letter message out of the failure output.
        SCOPED_TRACE(c.message.substr(0, 20));
        EXPECT_EQ(Hex(Sha256(c.message.data(), c.message.size())), c.digest);
        EXPECT_EQ(Hex(Sha256Arriving(c.message.data(), c.message.size(), [](std::size_t) { return true; })), c.digest);
    }
}

// The bytes are hashed only once they have arrived, each piece in turn; bytes that never come give
// the all-zero digest.
TEST(Sha256, ArrivingBytesAreWaitedForPieceByPiece)
{
    // Has to equal the step in which Sha256Arriving asks for bytes, as the counts below are worked
    // out from it.
    const std::size_t piece = 1 << 20;
    for (std::size_t size : {std::size_t{1}, piece, piece + 1, 3 * piece + 5}) {
        SCOPED_TRACE(size);
        std::string bytes(size, 'x');
        std::vector<std::size_t> asked;
        Sha256Digest digest = Sha256Arriving(bytes.data(), size, [&](std::size_t count) {
            asked.push_back(count);
            return true;
        });
        EXPECT_EQ(digest, Sha256(bytes.data(), size));
        // Rounds up: 3 * piece + 5 bytes take four requests. It must hold before back() is called.
        ASSERT_EQ(asked.size(), (size + piece - 1) / piece);
        EXPECT_EQ(asked.back(), size);
        // Each request names the total needed so far, not the size of the next piece: one piece,
        // two, three, then the full size.
        for (std::size_t i = 0; i + 1 < asked.size(); ++i) {
            EXPECT_EQ(asked[i], (i + 1) * piece);
        }
        // Refuses everything past the first piece. The larger sizes have then hashed one piece
        // already, but must give the all-zero digest rather than that of a part.
        digest = Sha256Arriving(bytes.data(), size, [&](std::size_t count) { return count <= piece; });
        EXPECT_EQ(digest, size <= piece ? Sha256(bytes.data(), size) : Sha256Digest{});
    }
}

}  // namespace
