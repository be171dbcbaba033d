// The socket library's own names over BSD sockets, and the host lookup with the platform's meaning.
#include "platform/sockets.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host_addresses.h"
#include "platform/port_helper.h"
#include "platform/system.h"
#include "platform/testing.h"

namespace {

// Written by the test hook, read by WSAStartup.
std::atomic<int> socketStartupResult{0};

}  // namespace

void SetSocketStartupResult(int result)
{
    socketStartupResult.store(result);
}

int WSAStartup(WORD versionRequested, WSADATA* data)
{
    constexpr int versionNotSupported = 10092;  // WSAVERNOTSUPPORTED
    if (socketStartupResult.load() != 0) {
        return socketStartupResult.load();
    }
    if ((versionRequested & 0xff) == 0) {
        return versionNotSupported;
    }
    // The platform's sockets report a peer that has gone as an error of the call; here a send to
    // it would raise SIGPIPE and end the process.
    signal(SIGPIPE, SIG_IGN);
    if (data != nullptr) {
        std::memset(data, 0, sizeof *data);
        data->wVersion = versionRequested;
        data->wHighVersion = MAKEWORD(2, 2);
        std::strcpy(data->szDescription, "BSD sockets");
        std::strcpy(data->szSystemStatus, "Running");
    }
    return 0;
}

int closesocket(SOCKET s)
{
    return close(s);
}

int ioctlsocket(SOCKET s, long command, unsigned long* argument)
{
    if (argument == nullptr) {
        return SOCKET_ERROR;
    }
    if (command == FIONBIO) {
        int flags = fcntl(s, F_GETFL, 0);
        if (flags < 0) {
            return SOCKET_ERROR;
        }
        flags = *argument != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
        return fcntl(s, F_SETFL, flags) < 0 ? SOCKET_ERROR : 0;
    }
    if (command == FIONREAD) {
        int pending = 0;
        if (ioctl(s, FIONREAD, &pending) < 0) {
            return SOCKET_ERROR;
        }
        *argument = static_cast<unsigned long>(pending);
        return 0;
    }
    return SOCKET_ERROR;
}

namespace ws {

namespace {

// One host entry per thread, valid until that thread's next lookup, as the platform keeps it.
struct HostEntryStorage {
    hostent entry{};
    std::string name;
    std::vector<in_addr> addresses;
    std::vector<char*> addressPointers;
    char* aliases[1] = {nullptr};
};

thread_local HostEntryStorage hostStorage;

bool IsOwnName(const char* name)
{
    if (name[0] == '\0') {
        return true;
    }
    char own[256] = {};
    return ::gethostname(own, sizeof own - 1) == 0 && stricmp(own, name) == 0;
}

hostent* FillHostEntry(const char* name, const std::vector<std::uint32_t>& hostOrder)
{
    if (hostOrder.empty()) {
        return nullptr;
    }
    HostEntryStorage& s = hostStorage;
    s.name = name;
    s.addresses.clear();
    for (std::uint32_t address : hostOrder) {
        in_addr a{};
        a.s_addr = htonl(address);
        s.addresses.push_back(a);
    }
    s.addressPointers.clear();
    for (in_addr& a : s.addresses) {
        s.addressPointers.push_back(reinterpret_cast<char*>(&a));
    }
    s.addressPointers.push_back(nullptr);
    s.entry.h_name = s.name.data();
    s.entry.h_aliases = s.aliases;
    s.entry.h_addrtype = AF_INET;
    s.entry.h_length = 4;
    s.entry.h_addr_list = s.addressPointers.data();
    return &s.entry;
}

}  // namespace

hostent* gethostbyname(const char* name)
{
    if (name == nullptr || IsOwnName(name)) {
        char own[256] = {};
        ::gethostname(own, sizeof own - 1);
        return FillHostEntry(own, LocalHostAddresses());
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) {
        return nullptr;
    }
    std::vector<std::uint32_t> addresses;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr));
    }
    freeaddrinfo(found);
    return FillHostEntry(name, addresses);
}

int bind(SOCKET s, const sockaddr* address, socklen_t length)
{
    if (::bind(s, address, length) == 0) {
        return 0;
    }
    if (errno != EACCES || address == nullptr || length < sizeof(sockaddr_in) || address->sa_family != AF_INET) {
        return SOCKET_ERROR;
    }
    const auto* inet = reinterpret_cast<const sockaddr_in*>(address);
    return BindThroughPortHelper(s, ntohl(inet->sin_addr.s_addr), ntohs(inet->sin_port)) == 0 ? 0 : SOCKET_ERROR;
}

int gethostname(char* name, int length)
{
    char own[256] = {};
    if (name == nullptr || length <= 0 || ::gethostname(own, sizeof own - 1) != 0) {
        return SOCKET_ERROR;
    }
    std::size_t size = std::strlen(own);
    if (size >= static_cast<std::size_t>(length)) {
        return SOCKET_ERROR;  // the platform refuses a buffer that is too short rather than cutting the name
    }
    std::memcpy(name, own, size + 1);
    return 0;
}

}  // namespace ws
