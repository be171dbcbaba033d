// MD5: the RFC 1321 test suite, messages around the padding boundaries fed in pieces, and the
// clearing of a finished context.
#include "web/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "web/digest.h"

namespace {

std::string Md5Hex(const void* data, std::size_t length, std::size_t chunk)
{
    Md5Context context;
    Md5Init(&context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t offset = 0; offset < length; offset += chunk) {
        Md5Update(&context, bytes + offset, std::min(chunk, length - offset));
    }
    unsigned char digest[16];
    Md5Final(digest, &context);
    char hex[33];
    HexDigest(digest, hex);
    return hex;
}

std::string Md5Hex(const std::string& text)
{
    return Md5Hex(text.data(), text.size(), text.size() + 1);
}

TEST(Md5, Rfc1321TestSuite)
{
    struct Case {
        const char* message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.message), c.digest) << '"' << c.message << '"';
}

// Lengths where the padding needs one or two extra blocks, each fed whole, byte by byte and in
// pieces that straddle the block boundaries. Expected values from an independent MD5.
TEST(Md5, PaddingBoundariesInAnyPieces)
{
    struct Case {
        std::size_t length;
        const char* digest;
    };
    const Case cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {63, "a62f6d59e837867693f042f5b8f5a236"},  {64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {65, "70bd662e7aefbda85a0f7244167b7897"},  {119, "e84905d4214f4d1ca56c2cdcc152b143"},
        {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"}, {1000, "10046f077f2082ac19676b8079f1cb1a"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> message(c.length);
        for (std::size_t i = 0; i < c.length; ++i) message[i] = static_cast<unsigned char>(i * 7 + 3);
        for (std::size_t chunk : {c.length + 1, std::size_t{1}, std::size_t{7}, std::size_t{63}, std::size_t{65}}) {
            EXPECT_EQ(Md5Hex(message.data(), message.size(), chunk), c.digest)
                << "length " << c.length << ", pieces of " << chunk;
        }
    }
}

TEST(Md5, MillionBytes)
{
    const std::string message(1000000, 'a');
    EXPECT_EQ(Md5Hex(message.data(), message.size(), 4096), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, FinishClearsTheContextAndItCanBeStartedAgain)
{
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, "secret password", 15);
    unsigned char digest[16];
    Md5Final(digest, &context);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&context);
    for (std::size_t i = 0; i < sizeof context; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i << " left behind";

    Md5Init(&context);
    Md5Update(&context, "abc", 3);
    Md5Final(digest, &context);
    char hex[33];
    HexDigest(digest, hex);
    EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
