// This PC's subnets from the platform's own adapter list (GetAdaptersAddresses, iphlpapi).
#include "win32/platform.h"

#include <iphlpapi.h>

namespace {

// The list grows between the call that sizes it and the one that fills it when an adapter comes up
// meanwhile; a few tries are enough.
constexpr int Tries = 4;

}  // namespace

std::vector<HostSubnet> LocalSubnets()
{
    std::vector<HostSubnet> subnets;
    ULONG flags =
        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
    ULONG size = 16384;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int i = 0; i < Tries && result == ERROR_BUFFER_OVERFLOW; ++i) {
        buffer.resize(size);
        result = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                      &size);
    }
    if (result != NO_ERROR) {
        return subnets;
    }
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp) {
            continue;
        }
        for (IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET || unicast->OnLinkPrefixLength > 32) {
                continue;
            }
            subnets.push_back({ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr),
                               static_cast<int>(unicast->OnLinkPrefixLength)});
        }
    }
    return subnets;
}
