// The millisecond clock: it runs, it can be shifted and set, and it wraps at 2^32.
#include <gtest/gtest.h>

#include "platform/system.h"
#include "platform/testing.h"

namespace {

class Clock : public ::testing::Test {
protected:
    void TearDown() override { ShiftClock(-shifted); }
    void Shift(std::int64_t delta)
    {
        ShiftClock(delta);
        shifted += delta;
    }
    std::int64_t shifted = 0;
};

TEST_F(Clock, SleepAdvancesTheClock)
{
    DWORD before = timeGetTime();
    Sleep(20);
    DWORD elapsed = timeGetTime() - before;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 5000u);
}

TEST_F(Clock, ShiftMovesTheClockWithoutWaiting)
{
    DWORD before = timeGetTime();
    Shift(30000);
    DWORD elapsed = timeGetTime() - before;
    EXPECT_GE(elapsed, 30000u);
    EXPECT_LT(elapsed, 35000u);
    Shift(-30000);
    EXPECT_LT(timeGetTime() - before, 5000u);
}

TEST_F(Clock, SetClockJustBeforeTheWrapThenWraps)
{
    // Remember where the clock was so that TearDown can put it back.
    DWORD original = timeGetTime();
    SetClock(0xFFFFFFFFu - 5);
    shifted = (0xFFFFFFFFll - 5) - static_cast<std::int64_t>(original);
    DWORD start = timeGetTime();
    EXPECT_GE(start, 0xFFFFFFFFu - 5);
    Sleep(30);
    DWORD after = timeGetTime();
    EXPECT_LT(after, 1000u);  // wrapped past zero
    // Unsigned differences stay right across the wrap, as the settling wait computes them.
    EXPECT_GE(after - start, 30u);
    EXPECT_LT(after - start, 5000u);
}

}  // namespace
