// This PC's IPv4 address list as the platform's host lookup reports it.
#pragma once

#include <cstdint>
#include <vector>

// Host order. The interfaces that are up, non-loopback first in the kernel's order, loopback only
// when there is nothing else; or the list a test installed with SetLocalAddressList.
std::vector<std::uint32_t> LocalHostAddresses();
