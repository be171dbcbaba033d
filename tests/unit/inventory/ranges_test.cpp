/*
 * Exercises range parsing, block sizes and text, the default ranges drawn from a PC's subnets, and
 * the expansion of ranges into addresses. Addresses are plain 32-bit numbers with the first octet
 * in the top byte, which A builds, so expected values can be written in dotted order. The tests
 * share no state.
 */
#include "inventory/ranges.h"

#include <gtest/gtest.h>

namespace {

// Puts the first octet in the top byte, so A(10, 9, 0, 0) is 0x0A090000. Octets are not masked:
// each must be 0 to 255 or it spills into its neighbour.
std::uint32_t A(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

TEST(ScanRanges, ParsesBlocksAndLoneAddressesAndRefusesTheRest)
{
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t network;
        int prefix;
    };
    // The /9 row shows the mask cutting inside an octet: only the top bit of the second octet is
    // kept, so 255 becomes 128. Refused rows carry zeros that are not compared.
    const Case cases[] = {
        {"10.9.0.0/24", true, A(10, 9, 0, 0), 24},
        {"10.9.0.77/24", true, A(10, 9, 0, 0), 24},  // host bits cleared
        {"192.168.1.5", true, A(192, 168, 1, 5), 32},
        {"0.0.0.0/0", true, 0, 0},
        {"10.255.255.255/9", true, A(10, 128, 0, 0), 9},
        {"10.9.0.0/33", false, 0, 0},
        {"10.9.0.256/24", false, 0, 0},
        {"10.9.0/24", false, 0, 0},
        {"10.9.0.0/", false, 0, 0},
        {"10.9.0.0/24/8", false, 0, 0},
        {"10.9.0.0/024", false, 0, 0},
        {"10..9.0/24", false, 0, 0},
        {"10.9.0.0 /24", false, 0, 0},
        {"-1.9.0.0/24", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        AddressRange range{};
        EXPECT_EQ(ParseRange(c.text, &range), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(range.network, c.network) << c.text;
            EXPECT_EQ(range.prefixLength, c.prefix) << c.text;
        }
    }
}

TEST(ScanRanges, SizesUpToTheWholeSpace)
{
    // The whole space is 2^32 addresses, one more than 32 bits can hold, so Size needs a wider
    // result. The extra parentheses keep the macro from splitting its arguments at the comma
    // inside the braces.
    EXPECT_EQ((AddressRange{0, 0}.Size()), 4294967296u);
    // A /16 holds 65536 addresses, which pins MaxExplicitAddresses to that number; a /15 is the
    // first block above it.
    EXPECT_EQ((AddressRange{A(10, 0, 0, 0), 16}.Size()), MaxExplicitAddresses);
    EXPECT_EQ((AddressRange{A(10, 0, 0, 0), 15}.Size()), 2 * MaxExplicitAddresses);
    EXPECT_EQ((AddressRange{A(10, 0, 0, 0), 32}.Size()), 1u);
    EXPECT_EQ((AddressRange{A(10, 9, 0, 0), 24}.Text()), "10.9.0.0/24");
}

TEST(ScanRanges, DefaultsAreThisPcsSubnetsEachAtMostASlash22WithoutLoopback)
{
    std::vector<HostSubnet> subnets = {
        {A(127, 0, 0, 1), 8},      // loopback: never
        {A(192, 168, 1, 20), 24},  // a LAN
        {A(192, 168, 1, 21), 32},  // a second address inside it
        {A(192, 168, 1, 22), 24},  // the same LAN again
        {A(10, 20, 30, 40), 16},   // wider than a /22: the /22 around the address
        {A(172, 16, 0, 9), 30},    // narrow ones stay as they are
        {A(127, 9, 0, 1), 24},     // anything in 127/8
    };
    std::vector<AddressRange> ranges = DefaultRanges(subnets);
    std::vector<std::string> texts;
    for (const AddressRange& range : ranges) {
        texts.push_back(range.Text());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"192.168.1.0/24", "10.20.28.0/22", "172.16.0.8/30"}));
    EXPECT_TRUE(DefaultRanges({{A(127, 0, 0, 1), 8}}).empty());
}

TEST(ScanRanges, AddressesLeaveOutNetworkAndBroadcastAndComeOnce)
{
    // The second range lies inside the first, so the count stays at 256 - 2 = 254.
    std::vector<std::uint32_t> addresses = RangeAddresses({{A(10, 9, 0, 0), 24}, {A(10, 9, 0, 5), 32}});
    // Stops the test here on a wrong count, as front() and back() need a vector that is not empty.
    ASSERT_EQ(addresses.size(), 254u);
    EXPECT_EQ(addresses.front(), A(10, 9, 0, 1));
    EXPECT_EQ(addresses.back(), A(10, 9, 0, 254));

    // Blocks of fewer than four addresses have no network and broadcast to leave out.
    EXPECT_EQ(RangeAddresses({{A(10, 9, 0, 8), 31}}), (std::vector<std::uint32_t>{A(10, 9, 0, 8), A(10, 9, 0, 9)}));
    EXPECT_EQ(RangeAddresses({{A(10, 9, 0, 7), 32}}), std::vector<std::uint32_t>{A(10, 9, 0, 7)});
    // A /30 is the smallest block that loses its ends: of .4 to .7, only .5 and .6 remain.
    EXPECT_EQ(RangeAddresses({{A(10, 9, 0, 4), 30}}), (std::vector<std::uint32_t>{A(10, 9, 0, 5), A(10, 9, 0, 6)}));
    EXPECT_EQ(RangeAddresses({{A(10, 0, 0, 0), 16}}).size(), 65534u);
}

}  // namespace
