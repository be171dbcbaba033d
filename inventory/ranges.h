// The address ranges a scan probes: written as CIDR blocks, or this PC's own subnets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_addresses.h"

struct AddressRange {
    std::uint32_t network;       // host order, the host bits cleared
    int prefixLength;            // 0 to 32
    std::string Text() const;    // "10.9.0.0/24"
    std::uint64_t Size() const;  // 2^(32 - prefixLength)
};

// The most addresses that explicit ranges may hold together: a /16.
constexpr std::uint64_t MaxExplicitAddresses = 65536;
// The largest block taken from one of this PC's own subnets: a /22 (1,024 addresses).
constexpr int WidestDefaultPrefix = 22;

// Whether text is a CIDR block "A.B.C.D/N" (N from 0 to 32) or a lone address "A.B.C.D" (a /32).
bool LooksLikeRange(const std::string& text);
// Reads a range; host bits given are cleared ("10.9.0.7/24" is 10.9.0.0/24). False when text is
// not one.
bool ParseRange(const std::string& text, AddressRange* range);

// The blocks of the given subnets, the loopback network 127.0.0.0/8 left out: each a /22 at most
// (the /22 around the address when the subnet is wider), each block once and none that lies inside
// another.
std::vector<AddressRange> DefaultRanges(const std::vector<HostSubnet>& subnets);

// The addresses of the ranges in order, each once; in a block of 4 or more addresses its first
// (the network) and last (the broadcast) are left out.
std::vector<std::uint32_t> RangeAddresses(const std::vector<AddressRange>& ranges);

// "10.9.0.7"
std::string DottedText(std::uint32_t address);
