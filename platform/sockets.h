// Sockets: the BSD calls as they are, plus the names the system uses from the platform's socket library.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/types.h"

using SOCKET = int;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
};

// Starts the socket library; 0 on success.
int WSAStartup(WORD versionRequested, WSADATA* data);
int closesocket(SOCKET s);

#ifndef FIONBIO
#define FIONBIO 0x5421
#endif
#ifndef FIONREAD
#define FIONREAD 0x541B
#endif
// FIONBIO with *argument non-zero makes the socket non-blocking, with 0 blocking again; FIONREAD
// gives the bytes waiting to be read.
int ioctlsocket(SOCKET s, long command, unsigned long* argument);

// Many sockets waited on at once: WSAPOLLFD has pollfd's fields (fd, events, revents) and flags
// (POLLIN, POLLOUT, POLLERR, POLLHUP). Returns the sockets with events, 0 when the time ran out,
// SOCKET_ERROR on a failure; an interrupted wait counts as a time-out.
using WSAPOLLFD = pollfd;
int WSAPoll(WSAPOLLFD* sockets, unsigned long count, int milliseconds);

// The error of the calling thread's last socket call. A non-blocking connect that has begun reports
// WSAEWOULDBLOCK on the platform, WSAEINPROGRESS here; a non-blocking receive with nothing waiting,
// WSAEWOULDBLOCK.
int WSAGetLastError();
#define WSAEWOULDBLOCK EWOULDBLOCK
#define WSAEINPROGRESS EINPROGRESS

namespace ws {

// The platform's host lookup: for this PC's own name it gives the IPv4 addresses of the interfaces
// that are up, non-loopback first in the kernel's order, loopback only when there is nothing else
// (tests can replace that list, platform/testing.h). Other names resolve as usual. The entry stays
// valid until the next call. Null when nothing is found.
struct hostent* gethostbyname(const char* name);

// bind as the BSD call has it. Where the process may not bind a port (EACCES) and the start has
// chosen a port helper (platform/port_helper.h), an IPv4 UDP socket gets the helper's socket for
// that address and port instead, in the same descriptor; a port the helper gives to no one (another
// service's) fails as one in use.
int bind(SOCKET s, const sockaddr* address, socklen_t length);

// This PC's host name, at most length - 1 characters and a NUL; 0 on success.
int gethostname(char* name, int length);

}  // namespace ws

// Waits up to the given milliseconds for a datagram (or a connection, or an error) on the socket:
// 1 when there is one to receive, 0 when the time ran out, SOCKET_ERROR on a failure. When
// waitedMicroseconds is given, it receives how long the call actually waited.
int WaitForSocket(SOCKET s, DWORD milliseconds, DWORD* waitedMicroseconds = nullptr);

// The address (host order) of this PC's interface that the routing table uses to reach the given
// address (host order); 0 when there is no route.
std::uint32_t LocalAddressToward(std::uint32_t remoteAddress);
