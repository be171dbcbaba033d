// stricmp and strnicmp: ASCII case-insensitive, with strcmp's sign.
#include <gtest/gtest.h>

#include "platform/system.h"

namespace {

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST(CaseInsensitive, Comparisons)
{
    struct Case {
        const char* a;
        const char* b;
        std::size_t count;  // 0: stricmp
        int sign;
    };
    const Case cases[] = {
        {"lOrVeX5", "LORVEX5", 0, 0},
        {"lOrVeX5", "lorvex", 6, 0},
        {"lorvexQ", "lOrVeX5", 7, 1},
        {"lorvex", "lorvexa", 0, -1},
        {"abc", "abd", 2, 0},
        {"abc", "abd", 3, -1},
        {"ab", "ab", 10, 0},  // stops at the common end
        {"ab", "abc", 10, -1},
        {"Z", "a", 0, 1},         // 'z' after 'a', whatever the case
        {"[", "{", 0, -1},        // only letters fold: '[' (0x5B) stays below '{' (0x7B)
        {"\xC4", "\xE4", 0, -1},  // bytes beyond ASCII do not fold
        {"", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        int result = c.count == 0 ? stricmp(c.a, c.b) : strnicmp(c.a, c.b, c.count);
        EXPECT_EQ(Sign(result), c.sign);
        int reversed = c.count == 0 ? stricmp(c.b, c.a) : strnicmp(c.b, c.a, c.count);
        EXPECT_EQ(Sign(reversed), -c.sign);
    }
}

}  // namespace
