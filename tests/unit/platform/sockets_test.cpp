// The socket library's names: start-up, non-blocking mode, and the host lookup of this PC's name.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/sockets.h"
#include "platform/system.h"
#include "platform/testing.h"

namespace {

std::vector<std::uint32_t> LookUpOwnAddresses()
{
    char name[128];
    EXPECT_EQ(ws::gethostname(name, sizeof name), 0);
    std::vector<std::uint32_t> found;
    hostent* host = ws::gethostbyname(name);
    if (host == nullptr) {
        return found;
    }
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    for (int i = 0; host->h_addr_list[i] != nullptr; ++i) {
        std::uint32_t networkOrder;
        std::memcpy(&networkOrder, host->h_addr_list[i], 4);
        found.push_back(ntohl(networkOrder));
    }
    return found;
}

class HostLookup : public ::testing::Test {
protected:
    void TearDown() override { UseRealLocalAddressList(); }
};

TEST_F(HostLookup, OwnNameGivesTheInstalledListInOrder)
{
    std::vector<std::uint32_t> many;
    for (std::uint32_t i = 1; i <= 11; ++i) {
        many.push_back(0x0a000000u + i);  // more than the 8 that start-up takes: all are reported
    }
    SetLocalAddressList(many.data(), static_cast<int>(many.size()));
    EXPECT_EQ(LookUpOwnAddresses(), many);
    // An empty name means this PC too.
    hostent* host = ws::gethostbyname("");
    ASSERT_NE(host, nullptr);
    EXPECT_NE(host->h_addr_list[10], nullptr);
    EXPECT_EQ(host->h_addr_list[11], nullptr);
}

TEST_F(HostLookup, NoAddressesMeansNoHostEntry)
{
    SetLocalAddressList(nullptr, 0);
    char name[128];
    ASSERT_EQ(ws::gethostname(name, sizeof name), 0);
    EXPECT_EQ(ws::gethostbyname(name), nullptr);
}

TEST_F(HostLookup, OtherNamesResolveAsUsual)
{
    std::uint32_t ignored = 0x0a000001u;
    SetLocalAddressList(&ignored, 1);
    hostent* host = ws::gethostbyname("127.0.0.5");
    ASSERT_NE(host, nullptr);
    std::uint32_t networkOrder;
    std::memcpy(&networkOrder, host->h_addr_list[0], 4);
    EXPECT_EQ(ntohl(networkOrder), 0x7f000005u);
    EXPECT_EQ(ws::gethostbyname("no-such-host.invalid"), nullptr);
}

TEST(HostName, TooShortABufferIsRefused)
{
    char name[128];
    ASSERT_EQ(ws::gethostname(name, sizeof name), 0);
    int length = static_cast<int>(std::strlen(name));
    ASSERT_GT(length, 0);
    char exact[128];
    EXPECT_EQ(ws::gethostname(exact, length + 1), 0);
    EXPECT_STREQ(exact, name);
    EXPECT_EQ(ws::gethostname(exact, length), SOCKET_ERROR);
}

TEST(Sockets, StartupAndNonBlockingReceive)
{
    WSADATA data;
    EXPECT_EQ(WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_NE(WSAStartup(0x0000, &data), 0);

    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    unsigned long on = 1;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    char buffer[16];
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), -1);
    EXPECT_TRUE(errno == EWOULDBLOCK || errno == EAGAIN);

    // A datagram to itself is then there at once, and FIONREAD tells its size.
    socklen_t length = sizeof local;
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&local), &length), 0);
    ASSERT_EQ(sendto(s, "abc", 3, 0, reinterpret_cast<sockaddr*>(&local), sizeof local), 3);
    unsigned long pending = 0;
    for (int i = 0; i < 1000 && pending == 0; ++i) {
        ASSERT_EQ(ioctlsocket(s, FIONREAD, &pending), 0);
    }
    EXPECT_EQ(pending, 3u);
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), 3);

    unsigned long off = 0;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &off), 0);
    EXPECT_EQ(fcntl(s, F_GETFL, 0) & O_NONBLOCK, 0);
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &on), SOCKET_ERROR);
}

TEST(Sockets, SendingToAPeerThatHasGoneIsAnErrorNotASignal)
{
    // A device may close its end at any moment; the socket library reports that as an error.
    ASSERT_EQ(WSAStartup(0x0101, nullptr), 0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(listener, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    SOCKET accepted = accept(listener, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);
    closesocket(accepted);

    // The first send draws a reset from the closed end; a later one fails with EPIPE.
    long result = 0;
    for (int i = 0; i < 200 && result >= 0; ++i) {
        result = send(client, "GET", 3, 0);
        if (result >= 0) Sleep(5);
    }
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << std::strerror(errno);
    closesocket(client);
    closesocket(listener);
}

}  // namespace
