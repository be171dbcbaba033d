// The port helper (port_helper/): a small program with the right to bind the TFTP ports 69 to 168,
// which binds one UDP socket for a process without that right and hands it back. The tool holds no
// capability of its own; where it may not bind a port itself, it asks the helper here.
#pragma once

#include <cstdint>
#include <string>

// Where the Debian package installs the helper; the start asks it when the tool may not bind.
extern const char* const InstalledPortHelperPath;

// The helper's answer to one request: its reply and the descriptor that came with it (-1 when none).
struct PortHelperReply {
    std::string text;  // "bound 127.0.0.1:69", "in-use ...", "service ...", "no-right ...", "refused ..."
    int fd = -1;
    int status = -1;  // the helper's exit status: 0 bound, 1 refused, 2 not asked properly
};

// Runs the helper at path with one end of a socket pair as its standard input, an empty environment
// and no other descriptor of this process, sends the request as it is ("udp 127.0.0.1 69") and
// waits for the reply and the helper's end.
PortHelperReply AskPortHelper(const char* path, const std::string& request);

// The helper at path asked for a UDP socket bound to address:port (host order, address 0 for
// every address): the socket, or -1 with errno EADDRINUSE (the port is in use, or the services
// list gives it to another UDP service: taken either way), EACCES (the helper has no right, or
// cannot be run), EINVAL (refused: not a TFTP port, not an address of this PC). The helper's own
// words go to the trace.
int PortFromHelper(const char* path, std::uint32_t address, std::uint16_t port);

// From now on ws::bind asks the helper at path for a UDP port that this process may not bind
// itself (null: never, the default). Written by the start before the entry point runs, and by
// tests; read by ws::bind.
void UsePortHelper(const char* path);

// What ws::bind does after its own bind of socket s to address:port (host order) failed with
// EACCES: when a helper is in use and s is an IPv4 UDP socket, the helper's socket takes the
// place of s (the same descriptor), and the result is 0; otherwise -1 with errno as
// PortFromHelper sets it, EACCES when no helper was asked.
int BindThroughPortHelper(int s, std::uint32_t address, std::uint16_t port);
