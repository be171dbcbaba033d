// The port helper (port_helper/): a small program with the right to bind the TFTP ports 69 to 168,
// which binds one UDP socket for a process without that right and hands it back. The tool holds no
// capability of its own; where it may not bind a port itself, it asks the helper here.
#pragma once

#include <cstdint>
#include <string>

// Where the Debian package installs the helper; the start asks it when the tool may not bind.
extern const char* const InstalledPortHelperPath;

// The helper at path asked for a UDP socket bound to address:port (host order, address 0 for
// every address): the socket, or -1 with errno EADDRINUSE (the port is in use, or the services
// list gives it to another UDP service: taken either way), EACCES (the helper has no right, or
// cannot be run), EINVAL (refused: not a TFTP port, not an address of this PC). The helper's own
// words go to *reason when given.
int PortFromHelper(const char* path, std::uint32_t address, std::uint16_t port, std::string* reason = nullptr);

// From now on ws::bind asks the helper at path for a UDP port that this process may not bind
// itself (null: never, the default). Written by the start before the entry point runs, and by
// tests; read by ws::bind.
void UsePortHelper(const char* path);

// What ws::bind does after its own bind of socket s to address:port (host order) failed with
// EACCES: when a helper is in use and s is an IPv4 UDP socket, the helper's socket takes the
// place of s (the same descriptor), and the result is 0; otherwise -1 with errno as
// PortFromHelper sets it, EACCES when no helper was asked.
int BindThroughPortHelper(int s, std::uint32_t address, std::uint16_t port);
