// Shared by the TFTP fuzzers: the fuzz input read as a sequence of datagrams, each sent from the
// client's socket or from a foreign one, and the loopback sockets and backend they need.
//
// Input format, repeated: one byte whose low bit picks the sender (0 the client, 1 the foreign
// socket), two bytes of length (big-endian, cut to 1100 so that datagrams longer than the
// 1024-byte receive buffer occur), then that many payload bytes (fewer at the end of the input).
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "backends/headless/driver.h"
#include "state/run.h"
#include "tools/sample_run/sample_run.h"

namespace fuzz_datagrams {

struct Datagram {
    bool foreign;
    const std::uint8_t* bytes;
    std::size_t size;
};

inline std::vector<Datagram> Split(const std::uint8_t* data, std::size_t size)
{
    std::vector<Datagram> datagrams;
    std::size_t at = 0;
    while (at + 3 <= size) {
        bool foreign = (data[at] & 1) != 0;
        std::size_t length = static_cast<std::size_t>(data[at + 1]) << 8 | data[at + 2];
        length = length > 1100 ? 1100 : length;
        at += 3;
        length = length > size - at ? size - at : length;
        datagrams.push_back(Datagram{foreign, data + at, length});
        at += length;
    }
    return datagrams;
}

// A UDP socket bound to 127.0.0.1 on a port of the kernel's choice; aborts when that fails.
inline int BoundSocket(std::uint16_t* port)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
    }
    *port = ntohs(address.sin_port);
    return s;
}

inline void SendTo(int from, std::uint16_t port, const std::uint8_t* bytes, std::size_t size)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    sendto(from, bytes, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// One datagram within the time limit; its length, or -1 when none came.
inline long Receive(int s, std::uint8_t* buffer, std::size_t capacity, int timeLimitMs)
{
    pollfd wait{s, POLLIN, 0};
    if (poll(&wait, 1, timeLimitMs) != 1) {
        return -1;
    }
    return recv(s, buffer, capacity, MSG_DONTWAIT);
}

inline void Drain(int s)
{
    std::uint8_t buffer[2048];
    while (recv(s, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {}
}

}  // namespace fuzz_datagrams
