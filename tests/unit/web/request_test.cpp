// Tests of the reply classification and the socket address filler of the request runner.
#include "web/request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/case_name.h"

namespace {

struct ClassifyCase {
    const char* name;
    std::string reply;
    std::int32_t expected;
};

const std::string challenge = "WWW-Authenticate: Digest realm=\"Teloq\", nonce=\"4e6f6e6365\", qop=\"auth\"\r\n";

class ClassifyResponseTest : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyResponseTest, Classifies)
{
    struct DigestState state {};
    EXPECT_EQ(ClassifyResponse(GetParam().reply.c_str(), &state), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ClassifyResponseTest,
    testing::Values(
        ClassifyCase{"Empty", "", -1}, ClassifyCase{"OtherVersion", "HTTP/1.0 200 OK\r\n\r\n", -1},
        ClassifyCase{"OtherVersionWithChallenge", "HTTP/1.0 401 Unauthorized\r\n" + challenge + "\r\n", -1},
        ClassifyCase{"LowerCaseProtocol", "http/1.1 200 OK\r\n\r\n", -1}, ClassifyCase{"VersionAlone", "HTTP/1.1", -2},
        ClassifyCase{"VersionAndBlank", "HTTP/1.1 ", -2}, ClassifyCase{"OnlyBlanksAndTabs", "HTTP/1.1 \t \t", -2},
        ClassifyCase{"Ok", "HTTP/1.1 200 OK\r\n\r\n<html></html>", 0},
        ClassifyCase{"NinthCharacterIsSkippedWhateverItIs", "HTTP/1.1x200 OK\r\n\r\n", 0},
        ClassifyCase{"BlanksAndTabsBeforeCode", "HTTP/1.1 \t  \t200 OK\r\n\r\n", 0},
        ClassifyCase{"NotFound", "HTTP/1.1 404 Not Found\r\n\r\n", 2}, ClassifyCase{"ShortCode", "HTTP/1.1 40", 2},
        ClassifyCase{"UnauthorizedWithoutHeader", "HTTP/1.1 401 Unauthorized\r\n\r\n", 2},
        ClassifyCase{"HeaderNameIsCaseSensitive",
                     "HTTP/1.1 401 Unauthorized\r\nwww-authenticate: Digest realm=\"Teloq\", nonce=\"ab\"\r\n\r\n", 2},
        ClassifyCase{"ChallengeWithoutNonce",
                     "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"Teloq\"\r\n\r\n", 2},
        ClassifyCase{"ChallengeWithoutRealm",
                     "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest nonce=\"ab\"\r\n\r\n", 2},
        ClassifyCase{"Challenge", "HTTP/1.1 401 Unauthorized\r\n" + challenge + "\r\n", 1},
        ClassifyCase{"ChallengeAfterTabsBeforeCode", "HTTP/1.1\t\t 401 Unauthorized\r\n" + challenge + "\r\n", 1},
        ClassifyCase{"ChallengeInTheBody", "HTTP/1.1 401 Unauthorized\r\n\r\n<pre>" + challenge + "</pre>", 1}),
    [](const testing::TestParamInfo<ClassifyCase>& info) { return std::string(info.param.name); });

TEST(ClassifyResponse, AcceptedChallengeIsStoredInTheState)
{
    struct DigestState state {};
    const std::string reply = "HTTP/1.1 401 Unauthorized\r\nServer: x\r\n" + challenge + "\r\n";
    ASSERT_EQ(ClassifyResponse(reply.c_str(), &state), 1);
    EXPECT_STREQ(state.realm, "Teloq");
    EXPECT_STREQ(state.nonce, "4e6f6e6365");
}

TEST(FillSocketAddress, NetworkOrderAndAnyAddress)
{
    sockaddr_in address;
    std::memset(&address, 0xA5, sizeof address);
    FillSocketAddress(0x0A01000D, 23456, &address);
    EXPECT_EQ(address.sin_family, AF_INET);
    const auto* port = reinterpret_cast<const unsigned char*>(&address.sin_port);
    EXPECT_EQ(port[0], 23456 >> 8);
    EXPECT_EQ(port[1], 23456 & 0xff);
    const auto* octets = reinterpret_cast<const unsigned char*>(&address.sin_addr.s_addr);
    EXPECT_EQ(octets[0], 10);
    EXPECT_EQ(octets[1], 1);
    EXPECT_EQ(octets[2], 0);
    EXPECT_EQ(octets[3], 13);
    // The padding is left as it was.
    EXPECT_EQ(static_cast<unsigned char>(address.sin_zero[0]), 0xA5);

    FillSocketAddress(0, 80, &address);
    EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_ANY));
}

}  // namespace
