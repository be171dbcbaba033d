// This PC's IPv4 addresses: the list as the platform's host lookup reports it, and their subnets.
#pragma once

#ifdef _WIN32
// The platform's own adapter list: LocalSubnets in win32/platform.h (GetAdaptersAddresses).
#include "win32/platform.h"
#else
#include <cstdint>
#include <vector>

// Host order. The interfaces that are up, non-loopback first in the kernel's order, loopback only
// when there is nothing else; or the list a test installed with SetLocalAddressList.
std::vector<std::uint32_t> LocalHostAddresses();

// An IPv4 address of an interface that is up and the length of its network prefix.
struct HostSubnet {
    std::uint32_t address;  // host order
    int prefixLength;       // 0 to 32
};

// Every IPv4 address of the interfaces that are up, with its prefix, in the kernel's order.
std::vector<HostSubnet> LocalSubnets();
#endif
