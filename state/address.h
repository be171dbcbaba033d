// IPv4 addresses in the forms the system meets them: dotted text, and socket addresses.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// "10.1.0.123" or "10*1*0*123" to a host-order IPv4 address.
int ParseDottedAddress(const char* text, std::uint32_t* out);
// A host-order address and port into an IPv4 socket address (network order).
void FillSocketAddress(std::uint32_t address, std::uint16_t port, sockaddr_in* sockAddr);
// An IPv4 socket address back to a host-order address and port.
void ReadSocketAddress(const sockaddr_in* sockAddr, std::uint32_t* address, std::uint16_t* port);
