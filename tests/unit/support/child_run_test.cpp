// RunInChild: the transcript, exit codes, the end of the process from another thread, the time limit.
#include "tests/support/child_run.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "backends/headless/driver.h"
#include "platform/platform.h"

namespace {

// Runs small lambdas through RunInChild and checks the outcome it reports: exit code, timeout,
// signal and transcript. The first lambda plays the tool and the second, where there is one,
// drives it from another thread. Both write to one transcript through Note, so the order of its
// lines shows which side got there first.
TEST(ChildRun, ToolReturningEndsWithZeroAndKeepsTheNotes)
{
    ChildOutcome outcome = RunInChild([] { Note("tool ran"); }, nullptr);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.transcript, "tool ran\n");
}

TEST(ChildRun, ExitProcessFromAnotherThreadWhileTheMainThreadIsBlocked)
{
    // The transcript must lack "recv returned": the process has to end while its main thread is
    // still inside recv.
    ChildOutcome outcome = RunInChild(
        [] {
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            char byte;
            // Blocks for good: nothing is ever written to the other end.
            (void)::recv(pair[0], &byte, 1, 0);
            Note("recv returned");
        },
        [] {
            Note("ending");
            ExitProcess(0);
        });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.transcript, "ending\n");
}

TEST(ChildRun, FailEndsWith99AndSaysWhy)
{
    // 99 comes from Fail, called while the tool is still in its 10 s sleep.
    ChildOutcome outcome = RunInChild([] { Sleep(10000); }, [] { Fail("no dialog"); });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 99);
    EXPECT_EQ(outcome.transcript, "FAIL: no dialog\n");
}

TEST(ChildRun, TimeLimitKillsTheChild)
{
    ChildOptions options;
    // 300 ms against a 20 s sleep, so the limit runs out first. A killed child has no exit code:
    // exited stays false and signal holds SIGKILL.
    options.timeLimitMs = 300;
    ChildOutcome outcome = RunInChild([] { Sleep(20000); }, nullptr, options);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_FALSE(outcome.exited);
    EXPECT_EQ(outcome.signal, SIGKILL);
}

TEST(ChildRun, TraceLinesAndScreenSizeWhenAskedFor)
{
    ChildOptions options;
    options.captureTrace = true;
    options.screenColumns = 120;
    options.screenRows = 40;
    ChildOutcome outcome = RunInChild(
        [] {
            // %x writes no leading zero, so 0x0a000001 arrives as a000001.
            Trace("+++ using %x\n", 0x0a000001);
            Note(std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" + std::to_string(GetSystemMetrics(SM_CYSCREEN)));
        },
        nullptr, options);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.transcript, "trace: +++ using a000001\n120x40\n");
}

TEST(ChildRun, DriverWorksTheToolsMessageBox)
{
    ChildOutcome outcome = RunInChild(
        [] {
            int result = MessageBoxA(nullptr, "Upgrade Failed: User Abort", "Teloq Firwmare Upgrade Error",
                                     MB_OK | MB_TASKMODAL);
            Note("box returned " + std::to_string(result));
        },
        [] {
            HWND box = headless::WaitForMessageBox();
            if (box == nullptr) {
                Fail("no message box");
            }
            // Noted before the box is dismissed, so this line comes ahead of "box returned 1",
            // where 1 is IDOK.
            Note(headless::Caption(box) + ": " + headless::MessageBoxText(box));
            headless::DismissMessageBox(box);
        });
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.transcript, "Teloq Firwmare Upgrade Error: Upgrade Failed: User Abort\nbox returned 1\n");
}

}  // namespace
