// The least code for what the system calls beyond the Win32 names: waiting for a socket, the local
// address toward a peer, and the trace point.
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "win32/platform.h"

namespace {

std::atomic<TraceSink> traceSink{nullptr};

}  // namespace

void SetTraceSink(TraceSink sink)
{
    traceSink.store(sink);
}

int WaitForSocket(SOCKET s, DWORD milliseconds, DWORD* waitedMicroseconds)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval limit{static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000 * 1000)};
    auto start = std::chrono::steady_clock::now();
    int ready = select(0, &readable, nullptr, nullptr, &limit);
    if (waitedMicroseconds != nullptr) {
        *waitedMicroseconds = static_cast<DWORD>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    }
    if (ready == SOCKET_ERROR) {
        return SOCKET_ERROR;
    }
    return ready > 0 ? 1 : 0;
}

std::uint32_t LocalAddressToward(std::uint32_t remoteAddress)
{
    // Connecting a UDP socket sends nothing; it only makes the stack pick the route and the source
    // address, which getsockname then reports.
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) {
        return 0;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(9);
    peer.sin_addr.s_addr = htonl(remoteAddress);
    sockaddr_in local{};
    int length = sizeof local;
    std::uint32_t address = 0;
    if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        address = ntohl(local.sin_addr.s_addr);
    }
    closesocket(s);
    return address;
}

void Trace(const char* format, ...)
{
    // Formatting costs time in the transfer loops, so only while someone listens.
    TraceSink sink = traceSink.load();
    if (sink == nullptr && !IsDebuggerPresent()) {
        return;
    }
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (sink != nullptr) {
        sink(line);
    }
    OutputDebugStringA(line);
}
