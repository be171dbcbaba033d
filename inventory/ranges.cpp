// CIDR blocks, this PC's subnets as blocks, and the addresses they hold.
#include "inventory/ranges.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

std::uint32_t Mask(int prefixLength)
{
    return prefixLength == 0 ? 0u : ~0u << (32 - prefixLength);
}

}  // namespace

std::string AddressRange::Text() const
{
    return DottedText(network) + "/" + std::to_string(prefixLength);
}

std::uint64_t AddressRange::Size() const
{
    return std::uint64_t{1} << (32 - prefixLength);
}

std::string DottedText(std::uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xff, (address >> 8) & 0xff,
                  address & 0xff);
    return text;
}

bool ParseRange(const std::string& text, AddressRange* range)
{
    if (text.empty() || text.find_first_not_of("0123456789./") != std::string::npos) {
        return false;
    }
    unsigned parts[4];
    unsigned prefix = 32;
    int used = 0;
    std::size_t slash = text.find('/');
    std::string address = text.substr(0, slash);
    if (std::sscanf(address.c_str(), "%3u.%3u.%3u.%3u%n", &parts[0], &parts[1], &parts[2], &parts[3], &used) != 4 ||
        used != static_cast<int>(address.size()) || std::count(address.begin(), address.end(), '.') != 3) {
        return false;
    }
    if (slash != std::string::npos) {
        std::string length = text.substr(slash + 1);
        if (length.empty() || length.size() > 2 || length.find('/') != std::string::npos) {
            return false;
        }
        prefix = static_cast<unsigned>(std::stoul(length));
    }
    if (prefix > 32 || parts[0] > 255 || parts[1] > 255 || parts[2] > 255 || parts[3] > 255) {
        return false;
    }
    std::uint32_t value = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
    range->prefixLength = static_cast<int>(prefix);
    range->network = value & Mask(range->prefixLength);
    return true;
}

bool LooksLikeRange(const std::string& text)
{
    AddressRange range{};
    return ParseRange(text, &range);
}

std::vector<AddressRange> DefaultRanges(const std::vector<HostSubnet>& subnets)
{
    std::vector<AddressRange> blocks;
    for (const HostSubnet& subnet : subnets) {
        if ((subnet.address >> 24) != 127) {
            int prefix = subnet.prefixLength < WidestDefaultPrefix ? WidestDefaultPrefix : subnet.prefixLength;
            blocks.push_back({subnet.address & Mask(prefix), prefix});
        }
    }
    // A block inside another (an interface's own /32 within its LAN's /24) is that one's already.
    auto inside = [](const AddressRange& inner, const AddressRange& outer) {
        return outer.prefixLength <= inner.prefixLength && (inner.network & Mask(outer.prefixLength)) == outer.network;
    };
    std::vector<AddressRange> ranges;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        bool covered = false;
        for (std::size_t j = 0; j < blocks.size() && !covered; ++j) {
            bool same = blocks[j].network == blocks[i].network && blocks[j].prefixLength == blocks[i].prefixLength;
            covered = inside(blocks[i], blocks[j]) && (!same || j < i);
        }
        if (!covered) {
            ranges.push_back(blocks[i]);
        }
    }
    return ranges;
}

std::vector<std::uint32_t> RangeAddresses(const std::vector<AddressRange>& ranges)
{
    std::vector<std::uint32_t> addresses;
    std::set<std::uint32_t> seen;
    for (const AddressRange& range : ranges) {
        std::uint64_t size = range.Size();
        std::uint64_t first = size >= 4 ? 1 : 0;
        std::uint64_t end = size >= 4 ? size - 1 : size;
        for (std::uint64_t offset = first; offset < end; ++offset) {
            std::uint32_t address = range.network + static_cast<std::uint32_t>(offset);
            if (seen.insert(address).second) {
                addresses.push_back(address);
            }
        }
    }
    return addresses;
}
