// This PC's IPv4 address list from its interfaces (getifaddrs), replaceable by tests; their subnets.
#include "platform/host_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <mutex>
#include <optional>

#include "platform/testing.h"

namespace {

std::mutex listLock;
// Written by the test hooks, read by every host lookup; guarded by listLock. Empty optional: use
// the real interfaces.
std::optional<std::vector<std::uint32_t>> replacedList;

std::vector<std::uint32_t> InterfaceAddresses()
{
    std::vector<std::uint32_t> outside;
    std::vector<std::uint32_t> loopback;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        return outside;
    }
    for (ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        ((entry->ifa_flags & IFF_LOOPBACK) != 0 ? loopback : outside).push_back(address);
    }
    freeifaddrs(interfaces);
    return outside.empty() ? loopback : outside;
}

}  // namespace

std::vector<std::uint32_t> LocalHostAddresses()
{
    {
        std::lock_guard<std::mutex> guard(listLock);
        if (replacedList) {
            return *replacedList;
        }
    }
    return InterfaceAddresses();
}

void SetLocalAddressList(const std::uint32_t* addresses, int count)
{
    std::lock_guard<std::mutex> guard(listLock);
    replacedList.emplace(addresses, addresses + (count > 0 ? count : 0));
}

void UseRealLocalAddressList()
{
    std::lock_guard<std::mutex> guard(listLock);
    replacedList.reset();
}

std::vector<HostSubnet> LocalSubnets()
{
    std::vector<HostSubnet> subnets;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        return subnets;
    }
    for (ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        subnets.push_back({address, __builtin_popcount(mask)});
    }
    freeifaddrs(interfaces);
    return subnets;
}
