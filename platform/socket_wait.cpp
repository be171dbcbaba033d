// Waiting for one socket or many, the last socket error, and finding the local interface that reaches a peer.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/sockets.h"

int WaitForSocket(SOCKET s, DWORD milliseconds, DWORD* waitedMicroseconds)
{
    pollfd entry{};
    entry.fd = s;
    entry.events = POLLIN;
    auto start = std::chrono::steady_clock::now();
    int ready;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(milliseconds));
    } while (ready < 0 && errno == EINTR);
    if (waitedMicroseconds != nullptr) {
        *waitedMicroseconds = static_cast<DWORD>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    }
    if (ready < 0) {
        return SOCKET_ERROR;
    }
    return ready > 0 ? 1 : 0;
}

int WSAPoll(WSAPOLLFD* sockets, unsigned long count, int milliseconds)
{
    int ready = ::poll(sockets, static_cast<nfds_t>(count), milliseconds);
    if (ready < 0) {
        return errno == EINTR ? 0 : SOCKET_ERROR;
    }
    return ready;
}

int WSAGetLastError()
{
    return errno;
}

std::uint32_t LocalAddressToward(std::uint32_t remoteAddress)
{
    // Connecting a UDP socket sends nothing; it only makes the kernel pick the route and the source
    // address, which getsockname then reports.
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        return 0;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(9);
    peer.sin_addr.s_addr = htonl(remoteAddress);
    std::uint32_t result = 0;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        sockaddr_in self{};
        socklen_t length = sizeof self;
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&self), &length) == 0) {
            result = ntohl(self.sin_addr.s_addr);
        }
    }
    ::close(s);
    return result;
}
