// The platform's C runtime: the 15-bit random sequence, strtoul with a 32-bit unsigned long, and
// the saturating atoi.
#include "platform/crt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

TEST(Crt, RandIsTheSameSequenceForTheSameSeed)
{
    struct Case {
        unsigned seed;
        int draws[3];
    };
    // Expected values from an independent model of the generator.
    const Case cases[] = {{1, {41, 18467, 6334}}, {12345, {7584, 19164, 25795}}};
    for (const Case& c : cases) {
        for (int run = 0; run < 2; ++run) {
            crt::srand(c.seed);
            for (int expected : c.draws) EXPECT_EQ(crt::rand(), expected) << "seed " << c.seed;
        }
    }
}

TEST(Crt, RandCoversItsFifteenBitRange)
{
    crt::srand(1);
    int lowest = RAND_MAX_15;
    int highest = 0;
    for (int i = 0; i < (1 << 20); ++i) {
        const int value = crt::rand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, RAND_MAX_15);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 32767);
}

// Draws from several threads together are the same values a single thread would have drawn: no
// step of the sequence is lost or repeated.
TEST(Crt, RandIsOneSequenceAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kDraws = 10000;
    crt::srand(1);
    std::vector<int> expected;
    for (int i = 0; i < kThreads * kDraws; ++i) expected.push_back(crt::rand());

    crt::srand(1);
    std::vector<std::vector<int>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kDraws; ++i) drawn[t].push_back(crt::rand());
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<int> all;
    for (const auto& part : drawn) all.insert(all.end(), part.begin(), part.end());
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

TEST(Crt, Strtoul)
{
    struct Case {
        const char* text;
        int base;
        std::uint32_t value;
        int used;  // characters consumed, 0 when nothing was converted
    };
    const Case cases[] = {
        {"0", 0, 0, 1},
        {"123abc", 0, 123, 3},
        {"  \t\n+42", 0, 42, 7},
        {"0x1f", 0, 31, 4},
        {"0X1F", 0, 31, 4},
        {"0x", 0, 0, 1},  // no hexadecimal digit: the 0 alone is the number
        {"0xg", 0, 0, 1},
        {"077", 0, 63, 3},
        {"08", 0, 0, 1},
        {"4294967295", 0, 4294967295u, 10},
        {"4294967296", 0, 4294967295u, 10},
        {"99999999999999999999999", 0, 4294967295u, 23},
        {"0xffffffff", 0, 4294967295u, 10},
        {"0x100000000", 0, 4294967295u, 11},
        {"-1", 0, 4294967295u, 2},
        {"-4294967295", 0, 1, 11},
        {"-4294967296", 0, 4294967295u, 11},
        {"-0x10", 0, 4294967280u, 5},
        {"", 0, 0, 0},
        {"+", 0, 0, 0},
        {" -", 0, 0, 0},
        {".5", 0, 0, 0},
        {"ff", 16, 255, 2},
        {"0xff", 16, 255, 4},
        {"777", 8, 511, 3},
        {"1011", 2, 11, 4},
        {"zz", 36, 1295, 2},
        {"12", 1, 0, 0},  // no such base
        {"12", 37, 0, 0},
    };
    for (const Case& c : cases) {
        char* end = nullptr;
        EXPECT_EQ(crt::strtoul(c.text, &end, c.base), c.value) << '"' << c.text << "\" base " << c.base;
        EXPECT_EQ(end - c.text, c.used) << '"' << c.text << "\" base " << c.base;
    }
    EXPECT_EQ(crt::strtoul("17", nullptr, 10), 17u);
}

TEST(Crt, AtoiSaturates)
{
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"0", 0},
        {"255", 255},
        {"0010", 10},  // decimal, leading zeros and all
        {"0x10", 0},
        {"  -12abc", -12},
        {"+7", 7},
        {"x", 0},
        {"", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"4294967301", 2147483647},
        {"99999999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"-99999999999999999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(crt::atoi(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
