// Threads: exit codes, the "has ended" test independent of the exit code, waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/system.h"

namespace {

// Checks thread creation, waiting and exit codes against a worker that the test holds in place.
// WaitAtGate sleeps in 1 ms steps until the shared Gate opens, so a test can look at a thread that
// is still running, then release it and read the code it returned. The Gate lives on the test's
// stack and the worker reads it through a raw pointer, so the thread must have ended before the
// Gate goes out of scope.
struct Gate {
    std::atomic<bool> open{false};
    // Not atomic: it is set before CreateThread and left alone afterwards.
    DWORD result = 0;
};

DWORD WINAPI WaitAtGate(LPVOID parameter)
{
    auto* gate = static_cast<Gate*>(parameter);
    while (!gate->open.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return gate->result;
}

// Polls as the system's code does, bounded to 5 s.
bool WaitUntilEnded(HANDLE thread)
{
    for (int i = 0; i < 5000; ++i) {
        if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) {
            return true;
        }
        Sleep(1);
    }
    return false;
}

TEST(Thread, ExitCodeIsKeptAndRunningThreadReportsStillActive)
{
    // 259 is STILL_ACTIVE itself and 258 has the value of WAIT_TIMEOUT, so both could be mistaken
    // for a status; 0xFFFFFFFF needs all 32 bits kept.
    for (DWORD result : {DWORD{0}, DWORD{1}, DWORD{258}, DWORD{STILL_ACTIVE}, DWORD{0xFFFFFFFFu}}) {
        SCOPED_TRACE(result);
        Gate gate;
        gate.result = result;
        DWORD id = 0;
        HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &id);
        ASSERT_NE(thread, nullptr);
        EXPECT_NE(id, 0u);
        DWORD code = 0;
        ASSERT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, DWORD{STILL_ACTIVE});
        EXPECT_EQ(WaitForSingleObject(thread, 0), DWORD{WAIT_TIMEOUT});
        EXPECT_EQ(WaitForSingleObject(thread, 20), DWORD{WAIT_TIMEOUT});

        gate.open = true;
        // A thread that returns 259 has ended all the same: the wait says so, not the code.
        ASSERT_TRUE(WaitUntilEnded(thread));
        ASSERT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, result);
        EXPECT_TRUE(CloseHandle(thread));
    }
}

TEST(Thread, InfiniteWaitReturnsWhenTheThreadEnds)
{
    Gate gate;
    gate.result = 7;
    HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    std::thread opener([&gate] {
        // The delay gives the main thread time to be blocked in its wait before the gate opens.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        gate.open = true;
    });
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), DWORD{WAIT_OBJECT_0});
    opener.join();
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
}

TEST(Thread, NullArgumentsAreRefused)
{
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(nullptr, &code));
}

}  // namespace
