// Requests against real sockets: the exact request bytes, replies of every shape, the local ports.
#include "web/request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "tests/integration/web/reply_server.h"
#include "tests/support/case_name.h"
#include "web/device_page.h"

namespace {

constexpr std::uint32_t Loopback = 0x7F000001;
constexpr std::uint32_t SampleDevice = 0x0A01000D;  // 10.1.0.13, added to loopback in this namespace

const std::string challenge = "WWW-Authenticate: Digest realm=\"Teloq\", nonce=\"4e6f6e6365\", qop=\"auth\"\r\n";

void ForgetCredentials()
{
    struct DigestState empty {};
    DigestState = empty;
}

std::int32_t RequestFrom(std::uint16_t port, std::uint16_t localPortBase = 30000, const char* path = "/admin/advanced")
{
    return PerformDeviceRequest(Loopback, localPortBase, Loopback, port, path, PageBuffer, PageCapacity);
}

// A port that was free a moment ago: nothing listens there.
std::uint16_t FreePort()
{
    ReplyServer probe({{""}});
    return probe.port();
}

// A reply of exactly this many bytes: a status line, then filler.
std::string ReplyOfSize(std::size_t size)
{
    std::string reply = "HTTP/1.1 200 OK\r\n\r\n";
    while (reply.size() < size) reply += static_cast<char>('a' + reply.size() % 26);
    reply.resize(size);
    return reply;
}

class DeviceRequestTest : public testing::Test {
protected:
    void SetUp() override { ForgetCredentials(); }
};

TEST_F(DeviceRequestTest, RequestWithoutCredentialsIsTheFortyNineBytes)
{
    ASSERT_EQ(std::system("ip addr add 10.1.0.13/32 dev lo 2>/dev/null || ip addr show lo | grep -q 10.1.0.13"), 0);
    ReplyServer device({{"HTTP/1.1 200 OK\r\n\r\n"}}, SampleDevice, 80);
    ASSERT_TRUE(device.ok());
    PerformDeviceRequest(0, 30000, SampleDevice, 80, "/admin/advanced", PageBuffer, PageCapacity);
    const auto served = device.Served(1);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].request, "GET /admin/advanced HTTP/1.1\r\nHost: 10.1.0.13\r\n\r\n");
    EXPECT_EQ(served[0].request.size(), 49u);
}

TEST_F(DeviceRequestTest, AuthorizationLineStandsBetweenHostAndEmptyLineWithTheRaisedCount)
{
    std::string text = challenge;
    ASSERT_EQ(ParseDigestChallenge(text.c_str(), &DigestState), 0);
    std::strcpy(DigestState.userName, "admin");
    std::strcpy(DigestState.password, "secret");
    DigestState.nonceCount = 0;

    ReplyServer device({{"HTTP/1.1 200 OK\r\n\r\n"}});
    ASSERT_TRUE(device.ok());
    RequestFrom(device.port(), 30000, "/admin/upgrade?tftp://127.0.0.1:69/teloq1.bi1");
    const auto served = device.Served(1);
    ASSERT_EQ(served.size(), 1u);
    const std::string& request = served[0].request;
    const std::string head = "GET /admin/upgrade?tftp://127.0.0.1:69/teloq1.bi1 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ASSERT_EQ(request.compare(0, head.size(), head), 0) << request;
    const std::string rest = request.substr(head.size());
    EXPECT_EQ(rest.rfind("Authorization: Digest ", 0), 0u) << rest;
    // One header line after Host, then the empty line that ends the request.
    EXPECT_EQ(rest.find("\r\n"), rest.size() - 4) << rest;
    EXPECT_NE(rest.find("nc=00000001"), std::string::npos) << rest;
    EXPECT_NE(rest.find("uri=\"/admin/upgrade?tftp://127.0.0.1:69/teloq1.bi1\""), std::string::npos) << rest;
    EXPECT_EQ(DigestState.nonceCount, 1u);
}

TEST_F(DeviceRequestTest, StoredPasswordRaisesTheCountAlsoWithoutAConnection)
{
    const std::uint16_t unusedPort = FreePort();
    std::strcpy(DigestState.userName, "admin");
    std::strcpy(DigestState.password, "secret");
    std::strcpy(DigestState.realm, "Teloq");
    std::strcpy(DigestState.nonce, "ab");
    EXPECT_EQ(RequestFrom(unusedPort), 0);
    EXPECT_EQ(DigestState.nonceCount, 1u);
    EXPECT_EQ(PageBuffer[0], '\0');
}

struct ReplyCase {
    const char* name;
    ScriptedReply reply;
    std::int32_t expected;  // -1: credentials demanded
};

class ReplyTest : public DeviceRequestTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTest, ResultAndReplyText)
{
    ReplyServer device({GetParam().reply});
    ASSERT_TRUE(device.ok());
    const std::int32_t result = RequestFrom(device.port());
    EXPECT_EQ(result, GetParam().expected);
    if (result > 0) {
        EXPECT_EQ(std::string(PageBuffer, static_cast<std::size_t>(result)), GetParam().reply.bytes);
        EXPECT_EQ(PageBuffer[result], '\0');
    }
}

std::string Page(const char* status)
{
    return std::string(status) +
           "\r\nContent-Type: text/html\r\n\r\n<table><tr><td>Product Name:</td><td>Teloq-4400</td></tr></table>";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyTest,
    testing::Values(
        ReplyCase{"ClosedWithoutAnswer", {.bytes = "", .closeAtOnce = true}, 0},
        // 259 is the platform's still-active code; here it is only a length.
        ReplyCase{"ExactlyTwoHundredFiftyNineBytes", {.bytes = ReplyOfSize(259)}, 259},
        ReplyCase{"InPiecesWhileTheConnectionStaysOpen",
                  {.bytes = Page("HTTP/1.1 200 OK"), .pieceSize = 7, .pauseMs = 3, .holdOpenMs = 300},
                  static_cast<std::int32_t>(Page("HTTP/1.1 200 OK").size())},
        ReplyCase{"OlderVersionWithChallengeIsAnAnswer",
                  {.bytes = "HTTP/1.0 401 Unauthorized\r\n" + challenge + "\r\n"},
                  static_cast<std::int32_t>(("HTTP/1.0 401 Unauthorized\r\n" + challenge + "\r\n").size())},
        ReplyCase{"UnauthorizedWithoutChallengeIsAnAnswer",
                  {.bytes = Page("HTTP/1.1 401 Unauthorized")},
                  static_cast<std::int32_t>(Page("HTTP/1.1 401 Unauthorized").size())},
        ReplyCase{"VersionAloneIsAnAnswer", {.bytes = "HTTP/1.1"}, 8},
        ReplyCase{
            "ChallengeAfterBlanksAndTabs", {.bytes = "HTTP/1.1  \t \t401 Unauthorized\r\n" + challenge + "\r\n"}, -1},
        ReplyCase{"ChallengeArrivingInPieces",
                  {.bytes = "HTTP/1.1 401 Unauthorized\r\n" + challenge + "\r\n", .pieceSize = 5, .pauseMs = 2},
                  -1}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// Every answer updates the identity values, error pages and unusable challenges included; only a 401
// whose challenge is accepted leaves them alone.
TEST_F(DeviceRequestTest, OnlyAnAcceptedChallengeLeavesTheDeviceValuesAlone)
{
    const std::string labels = "<td>Product Name:</td><td>From the reply</td>";
    struct Case {
        const char* name;
        std::string reply;
        bool updates;
    };
    const Case cases[] = {
        {"AcceptedChallenge", "HTTP/1.1 401 Unauthorized\r\n" + challenge + "\r\n" + labels, false},
        {"ChallengeWithoutNonce",
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"Teloq\"\r\n\r\n" + labels, true},
        {"OlderVersionWithChallenge", "HTTP/1.0 401 Unauthorized\r\n" + challenge + "\r\n" + labels, true},
        {"ErrorPage", "HTTP/1.1 404 Not Found\r\n\r\n" + labels, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetCredentials();
        std::strcpy(DeviceInfo.productName, "Earlier");
        ReplyServer device({{.bytes = c.reply}});
        ASSERT_TRUE(device.ok());
        const std::int32_t result = RequestFrom(device.port());
        EXPECT_EQ(result, c.updates ? static_cast<std::int32_t>(c.reply.size()) : -1);
        EXPECT_STREQ(DeviceInfo.productName, c.updates ? "From the reply" : "Earlier");
    }
}

std::vector<std::string> traceLines;

void CollectTrace(const char* text)
{
    traceLines.emplace_back(text);
}

// The worker's trace points in their order: the addresses, the request, then the reply.
TEST_F(DeviceRequestTest, WorkerTracesAddressesRequestAndReply)
{
    const std::string reply = "HTTP/1.1 200 OK\r\n\r\nok";
    ReplyServer device({{.bytes = reply}});
    ASSERT_TRUE(device.ok());
    traceLines.clear();
    SetTraceSink(CollectTrace);
    DeviceRequest request{nullptr,       Loopback,          30000,      Loopback,
                          device.port(), "/admin/advanced", PageBuffer, PageCapacity};
    const DWORD result = RequestThread(&request);
    SetTraceSink(nullptr);
    EXPECT_EQ(result, reply.size());
    const std::vector<std::string> expected = {
        "HTTP 7f000001:30000 to 7f000001:" + std::to_string(device.port()),
        "GET /admin/advanced HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "recv done\n",
        reply,
        "\n",
    };
    EXPECT_EQ(traceLines, expected);
}

TEST_F(DeviceRequestTest, WaitsForADeviceThatKeepsTheConnectionOpen)
{
    // The second part comes long after the first; only the close ends the reply.
    ReplyServer device({{.bytes = Page("HTTP/1.1 200 OK"), .pieceSize = 20, .pauseMs = 400}});
    ASSERT_TRUE(device.ok());
    const std::int32_t result = RequestFrom(device.port());
    EXPECT_EQ(result, static_cast<std::int32_t>(Page("HTTP/1.1 200 OK").size()));
    EXPECT_STREQ(DeviceInfo.productName, "Teloq-4400");
}

TEST_F(DeviceRequestTest, LongReplyIsCutAtTheCapacityAndTheConnectionClosed)
{
    const std::string reply = ReplyOfSize(16u << 20);
    ReplyServer device({{.bytes = reply}});
    ASSERT_TRUE(device.ok());
    const std::int32_t result = RequestFrom(device.port());
    ASSERT_EQ(result, PageCapacity);
    EXPECT_EQ(std::memcmp(PageBuffer, reply.data(), static_cast<std::size_t>(PageCapacity)), 0);
    EXPECT_EQ(PageBuffer[PageCapacity], '\0');
    const auto served = device.Served(1, 15000);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_TRUE(served[0].sendFailed) << "the rest of the reply was read: " << served[0].bytesSent;
}

TEST_F(DeviceRequestTest, RefusedConnectionGivesNoReply)
{
    PageBuffer[0] = 'x';
    EXPECT_EQ(RequestFrom(FreePort()), 0);
    EXPECT_EQ(PageBuffer[0], '\0');
}

TEST_F(DeviceRequestTest, BusyLocalPortMovesToTheNext)
{
    const std::uint16_t base = 31000;
    ReplyServer device({{"HTTP/1.1 200 OK\r\n\r\n"}});
    ASSERT_TRUE(device.ok());
    // Ports base and base + 1 are taken on the loopback address.
    int taken[2];
    for (int i = 0; i < 2; ++i) {
        taken[i] = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        FillSocketAddress(Loopback, static_cast<std::uint16_t>(base + i), &local);
        ASSERT_EQ(bind(taken[i], reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    }
    EXPECT_GT(RequestFrom(device.port(), base), 0);
    const auto served = device.Served(1);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].peerPort, base + 2);
    for (int s : taken) close(s);
}

}  // namespace
