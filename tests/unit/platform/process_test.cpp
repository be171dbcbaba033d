// The process end: hooks run once, stdio is flushed, the first caller's code wins, at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/process_end.h"
#include "platform/system.h"

namespace {

std::atomic<int> hookRuns{0};
std::atomic<bool> hookStarted{false};

void CountingHook()
{
    std::fprintf(stderr, "hook run %d\n", ++hookRuns);
}

void SlowHook()
{
    hookStarted = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::fprintf(stderr, "slow hook done\n");
}

void ReenteringHook()
{
    ExitProcess(4);
}

class ExitProcessDeathTest : public ::testing::Test {
protected:
    // The tests start threads in the child; the threadsafe style re-runs the binary for each one.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ExitProcessDeathTest, RunsHooksInOrderThenExitsWithTheCode)
{
    EXPECT_EXIT(
        {
            AddProcessEndHook(CountingHook);
            AddProcessEndHook(CountingHook);
            ExitProcess(0);
        },
        ::testing::ExitedWithCode(0), "^hook run 1\nhook run 2\n$");
}

TEST_F(ExitProcessDeathTest, FlushesBufferedOutput)
{
    // stderr made fully buffered: without the flush before the end the text would be lost.
    EXPECT_EXIT(
        {
            std::setvbuf(stderr, nullptr, _IOFBF, 4096);
            std::fprintf(stderr, "buffered text");
            ExitProcess(0);
        },
        ::testing::ExitedWithCode(0), "^buffered text$");
}

TEST_F(ExitProcessDeathTest, FirstCallerWinsWhenTwoThreadsEnd)
{
    EXPECT_EXIT(
        {
            AddProcessEndHook(SlowHook);
            std::thread first([] { ExitProcess(3); });
            while (!hookStarted) {
                std::this_thread::yield();
            }
            ExitProcess(5);  // while the first caller is still in its hooks
        },
        ::testing::ExitedWithCode(3), "^slow hook done\n$");
}

TEST_F(ExitProcessDeathTest, EndsFromAWorkerWithoutWaitingForOtherThreads)
{
    EXPECT_EXIT(
        {
            std::thread blocked([] {
                for (;;) {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                }
            });
            std::thread ender([] { ExitProcess(0); });
            blocked.join();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ExitProcessDeathTest, AHookThatEndsTheProcessEndsItAtOnce)
{
    EXPECT_EXIT(
        {
            AddProcessEndHook(ReenteringHook);
            AddProcessEndHook(CountingHook);
            ExitProcess(0);
        },
        ::testing::ExitedWithCode(4), "^$");
}

}  // namespace
