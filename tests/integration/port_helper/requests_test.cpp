// The port helper in a private network of its own (root of its own namespace there, so it may bind
// without a capability): the sockets it hands back, every request it refuses and why, and what it
// is built from.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/port_helper.h"
#include "tests/support/run_command.h"

namespace {

int SocketOption(int fd, int option)
{
    int value = -1;
    socklen_t size = sizeof value;
    getsockopt(fd, SOL_SOCKET, option, &value, &size);
    return value;
}

std::string LocalAddress(int fd)
{
    sockaddr_in local{};
    socklen_t size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(local.sin_port));
}

// A UDP socket of the test's own on 127.0.0.1:port, or -1.
int TakePort(std::uint16_t port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The socket handed back is an IPv4 UDP socket bound as asked, and datagrams reach it.
TEST(PortHelper, BindsAPortOfTheRangeOnAnAddressOfThisPcAndHandsTheSocketBack)
{
    const char* const requests[][2] = {
        {"udp 127.0.0.1 69", "127.0.0.1:69"},
        {"udp 127.0.0.1 100\n", "127.0.0.1:100"},
        {"udp 0.0.0.0 168", "0.0.0.0:168"},
    };
    for (const auto& [request, bound] : requests) {
        SCOPED_TRACE(request);
        PortHelperReply reply = AskPortHelper(TELOQ_PORT_HELPER, request);
        EXPECT_EQ(reply.text, std::string("bound ") + bound);
        EXPECT_EQ(reply.status, 0);
        ASSERT_GE(reply.fd, 0);
        EXPECT_EQ(SocketOption(reply.fd, SO_DOMAIN), AF_INET);
        EXPECT_EQ(SocketOption(reply.fd, SO_TYPE), SOCK_DGRAM);
        EXPECT_EQ(LocalAddress(reply.fd), bound);

        sockaddr_in to{};
        socklen_t size = sizeof to;
        getsockname(reply.fd, reinterpret_cast<sockaddr*>(&to), &size);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int sender = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_EQ(sendto(sender, "ping", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 4);
        char received[8] = "";
        EXPECT_EQ(recv(reply.fd, received, sizeof received, 0), 4);
        EXPECT_STREQ(received, "ping");
        close(sender);
        close(reply.fd);
    }
}

// Anything but a UDP socket on a free TFTP port of this PC's own address is refused, with the reason,
// and no descriptor comes back. Ports that the services list gives to another UDP service are
// refused as that service's (tftp's own 69 is not).
TEST(PortHelper, RefusesEveryOtherRequestAndSaysWhy)
{
    int taken = TakePort(70);
    ASSERT_GE(taken, 0);
    const std::string notTftp = " is not a TFTP port of this tool (69 to 168)";
    const std::string malformed = "refused the request is not \"udp A.B.C.D PORT\"";
    const std::string cases[][2] = {
        // Only UDP, only the range.
        {"tcp 127.0.0.1 69", "refused only UDP sockets are given out"},
        {"tcp 0.0.0.0 22", "refused only UDP sockets are given out"},
        {"raw 127.0.0.1 69", "refused only UDP sockets are given out"},
        {"udp 0.0.0.0 22", "refused UDP port 22" + notTftp},
        {"udp 127.0.0.1 68", "refused UDP port 68" + notTftp},
        {"udp 127.0.0.1 169", "refused UDP port 169" + notTftp},
        {"udp 127.0.0.1 0", "refused UDP port 0" + notTftp},
        {"udp 127.0.0.1 65605", "refused UDP port 65605" + notTftp},
        // Another service's port, in use or not.
        {"udp 127.0.0.1 88", "service UDP port 88 belongs to kerberos in /etc/services"},
        {"udp 127.0.0.1 111", "service UDP port 111 belongs to sunrpc in /etc/services"},
        {"udp 0.0.0.0 123", "service UDP port 123 belongs to ntp in /etc/services"},
        {"udp 127.0.0.1 137", "service UDP port 137 belongs to netbios-ns in /etc/services"},
        {"udp 127.0.0.1 138", "service UDP port 138 belongs to netbios-dgm in /etc/services"},
        {"udp 127.0.0.1 161", "service UDP port 161 belongs to snmp in /etc/services"},
        {"udp 127.0.0.1 162", "service UDP port 162 belongs to snmp-trap in /etc/services"},
        // A port in use.
        {"udp 127.0.0.1 70", "in-use UDP port 70 on 127.0.0.1 is in use"},
        // Addresses that are not this PC's (only loopback's 127.0.0.1 is, in this namespace).
        {"udp 10.0.0.1 69", "refused 10.0.0.1 is not an address of this PC"},
        {"udp 127.0.0.2 69", "refused 127.0.0.2 is not an address of this PC"},
        {"udp 255.255.255.255 69", "refused 255.255.255.255 is not an address of this PC"},
        {"udp 224.0.0.1 69", "refused 224.0.0.1 is not an address of this PC"},
        {"udp 127.1 69", "refused the address is not A.B.C.D"},
        {"udp 127.0.0.256 69", "refused the address is not A.B.C.D"},
        // Not the request's form.
        {"udp 127.0.0.1", malformed},
        {"udp 127.0.0.1 69 70", malformed},
        {"udp  127.0.0.1 69", malformed},
        {"udp 127.0.0.1 +69", malformed},
        {"udp 127.0.0.1 123456", malformed},
        {"udp 127.0.0.1 69\n\n", malformed},
        {std::string("udp 127.0.0.1 69\0 tcp", 22), "refused the request holds a NUL byte"},
        {"udp 127.0.0.1 69" + std::string(100, ' '), "refused the request is longer than \"udp A.B.C.D PORT\""},
    };
    for (const auto& [request, reason] : cases) {
        SCOPED_TRACE(request);
        PortHelperReply reply = AskPortHelper(TELOQ_PORT_HELPER, request);
        EXPECT_EQ(reply.text, reason);
        EXPECT_EQ(reply.fd, -1);
        EXPECT_EQ(reply.status, 1);
    }
    close(taken);
}

// The tool's client reads the refusals: another service's port counts as taken, as one in use does.
TEST(PortHelper, TheClientTakesAnotherServicesPortAsTaken)
{
    int taken = TakePort(70);
    ASSERT_GE(taken, 0);
    struct Case {
        std::uint16_t port;
        int error;
    };
    for (Case c : {Case{70, EADDRINUSE}, Case{123, EADDRINUSE}, Case{169, EINVAL}}) {
        SCOPED_TRACE(c.port);
        errno = 0;
        EXPECT_EQ(PortFromHelper(TELOQ_PORT_HELPER, INADDR_LOOPBACK, c.port), -1);
        EXPECT_EQ(errno, c.error);
    }
    int bound = PortFromHelper(TELOQ_PORT_HELPER, INADDR_LOOPBACK, 71);
    ASSERT_GE(bound, 0);
    EXPECT_EQ(LocalAddress(bound), "127.0.0.1:71");
    close(bound);
    close(taken);
    errno = 0;
    EXPECT_EQ(PortFromHelper("/nonexistent/teloq-port-helper", INADDR_LOOPBACK, 71), -1);
    EXPECT_EQ(errno, EACCES);
}

// Run by hand, it wants no argument and a socket pair on standard input, and says so.
TEST(PortHelper, TakesNoArgumentAndNothingButASocketPair)
{
    ScratchDirectory dir;
    CommandResult withArgument = RunCommand({TELOQ_PORT_HELPER, "udp 127.0.0.1 69"}, dir.path);
    EXPECT_EQ(withArgument.exitCode, 2);
    EXPECT_EQ(withArgument.err,
              "teloq-port-helper: takes no arguments: teloq-upgrade runs it with a request on standard input\n");
    CommandResult fromFile = RunCommand({TELOQ_PORT_HELPER}, dir.path, "udp 127.0.0.1 69\n");
    EXPECT_EQ(fromFile.exitCode, 2);
    EXPECT_EQ(fromFile.err, "teloq-port-helper: standard input is not an AF_UNIX SOCK_SEQPACKET socket pair\n");
    EXPECT_EQ(fromFile.out, "");
}

// The one program with a capability loads nothing but the C library: no C++ runtime, no GTK.
TEST(PortHelper, LinksNothingButTheCLibrary)
{
    ScratchDirectory dir;
    CommandResult dynamic = RunCommand({"/usr/bin/readelf", "-d", "-W", TELOQ_PORT_HELPER}, dir.path);
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
    std::string needed;
    for (std::size_t at = dynamic.out.find("(NEEDED)"); at != std::string::npos;
         at = dynamic.out.find("(NEEDED)", at + 1)) {
        needed += dynamic.out.substr(at, dynamic.out.find('\n', at) - at) + "\n";
    }
    EXPECT_EQ(needed, "(NEEDED)             Shared library: [libc.so.6]\n") << dynamic.out;
}

}  // namespace
