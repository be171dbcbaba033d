// Version values: up to three components read with a 32-bit strtoul, combined with 32-bit wrap-around.
#include "app/query.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(VersionValue, Table)
{
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"4.1.15", 40115},
        {"3.1.7(GW)", 30107},
        {"2.0", 200},
        {"5", 5},
        {"", 0},
        {"3.1.08", 30100},     // 08 reads as octal 0; the 8 is the separator
        {"3.1.010", 30108},    // octal 10
        {"0x10.1.1", 160101},  // hexadecimal 16
        {"0X1f.0.0", 310000},
        {"4.", 400},           // the end after a separator reads one more component, 0
        {"a.1.2", 1},          // 'a' counts 0 and is the separator; ".1" is then a component of 0
        {"x1.2.3", 102},       // 'x' counts 0 and is skipped; the third component is 2
        {"4.1.15.99", 40115},  // a fourth component is never read
        {"4 1 15", 40115},
        {"4. 1.\t15", 40115},  // strtoul skips leading white space
        {"4.+1.15", 40115},    // and takes a sign
        {"1.-1", 99},          // -1 is 4294967295; 100 + 4294967295 wraps to 99
        {"4294967295", -1},
        {"4294967296", -1},                // saturates at 4294967295
        {"99999999999999999999.0", -100},  // 4294967295 * 100 wraps to -100
        {"42949673.0.0", 400},             // 42949673 * 10000 = 429496730000, 400 mod 2^32
        {"21474836.48", -2147483648},      // exactly 2^31
        {"21474836.47", 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(VersionValue(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
