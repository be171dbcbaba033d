// wsprintfA: printf formatting, cut at the platform's 1024-byte limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/system.h"

namespace {

TEST(Wsprintf, FormatsAsPrintfAndReturnsTheLength)
{
    char out[1100];
    EXPECT_EQ(wsprintfA(out, "/teloq%x.bi%d", 0x7fffu, 1), 14);
    EXPECT_STREQ(out, "/teloq7fff.bi1");
    EXPECT_EQ(wsprintfA(out, "%u.%u.%u.%u:%u%s", 10u, 1u, 0u, 20u, 69u, "/a"), 14);
    EXPECT_STREQ(out, "10.1.0.20:69/a");
    EXPECT_EQ(wsprintfA(out, "%s", ""), 0);
    EXPECT_STREQ(out, "");
}

TEST(Wsprintf, CutsAt1023CharactersAndANul)
{
    char out[1100];
    std::memset(out, 'x', sizeof out);
    std::string longText(2000, 'a');
    EXPECT_EQ(wsprintfA(out, "%s", longText.c_str()), 1023);
    EXPECT_EQ(std::strlen(out), 1023u);
    EXPECT_EQ(out[1024], 'x');  // nothing written past the limit
}

}  // namespace
