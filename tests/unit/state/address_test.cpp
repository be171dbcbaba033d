// Dotted address parsing: statuses in their check order, separators, and values too large for an int.
#include "state/address.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uint32_t Address(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

TEST(Address, ParseDottedAddress)
{
    struct Case {
        const char* text;
        int status;
        std::uint32_t address;
    };
    const Case cases[] = {
        {"10.1.0.123", 0, Address(10, 1, 0, 123)},
        {"10*1*0*123", 0, Address(10, 1, 0, 123)},
        {"10.1*0.123", 0, Address(10, 1, 0, 123)},
        {"1.2.3.4", 0, Address(1, 2, 3, 4)},
        {"255.255.255.255", 0, 0xffffffffu},
        {"1..2.3.4", 0, Address(1, 2, 3, 4)},
        {".1.2.3.4.", 0, Address(1, 2, 3, 4)},
        {"0010.1.1.1", 0, Address(10, 1, 1, 1)},
        {"0.0.0.0", 0, 0},
        {"1.2.3", 4, 0},
        {"", 4, 0},
        {"1.2.3.4.5.6.7.89", 4, 0},  // 16 characters
        {"1.2.3.4.5.6.7.8", 2, 0},   // 15 characters
        {"1.2.3.4.5", 2, 0},
        {"1.2.3.4.999", 2, 0},  // the fifth component fails before its range is looked at
        {"1.2.3..", 3, 0},
        {".......", 3, 0},
        {"0000000", 3, 0},
        {"1234567", 1, 0},  // each token is range-checked as it is taken
        {"1.2.3.256", 1, 0},
        {"256.1.1.1.1", 1, 0},
        {"4294967301.1.1", 1, 0},  // saturates instead of wrapping to 5
        {"4294967296.1.1", 1, 0},
        {"99999999999999", 1, 0},
        {"1.2.3.a", 5, 0},
        {"1.2.3.-4", 5, 0},
        {" 1.2.3.4", 5, 0},
        {"1,2,3,4", 5, 0},
        {"1.2.3.4\n", 5, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t address = 0xdeadbeef;
        EXPECT_EQ(ParseDottedAddress(c.text, &address), c.status) << '"' << c.text << '"';
        EXPECT_EQ(address, c.address) << '"' << c.text << '"';
        EXPECT_EQ(ParseDottedAddress(c.text, nullptr), c.status) << '"' << c.text << "\" without out";
    }
}

TEST(Address, NeverReadsPastSixteenCharacters)
{
    // Sixteen characters and no NUL: the length check stops at the sixteenth.
    const char text[16] = {'1', '.', '2', '.', '3', '.', '4', '4', '4', '4', '4', '4', '4', '4', '4', '4'};
    std::uint32_t address = 1;
    EXPECT_EQ(ParseDottedAddress(text, &address), 4);
    EXPECT_EQ(address, 0u);
}

}  // namespace
