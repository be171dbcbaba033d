// The fleet's children seam: Windows' command-line quoting (checked against the rules' own
// examples here, and read back by a real Windows program in the Wine fleet test), and the POSIX
// children with real processes: the streams, the password pipe, the stop signal, the hard end,
// the stop requests; and "-" as the password file a Windows child gets.
#include "unattended/children.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "unattended/unattended.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(FleetChildren, WindowsQuotingReadsBackAsTheArgument)
{
    struct QuoteCase {
        const char* argument;
        const char* quoted;
    };
    // Each quoted form read back by the rules gives the argument (the second column is what the
    // rules' published examples parse to the first).
    const QuoteCase cases[] = {
        {"--device", "--device"},
        {"", "\"\""},
        {"C:\\Program Files\\pkg.exe", "\"C:\\Program Files\\pkg.exe\""},
        {"a\\\\b", "a\\\\b"},  // backslashes not before a quote stay as they are
        {"a\"b", "\"a\\\"b\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},                            // one backslash before a quote: doubled, then one more
        {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},  // a trailing one before the closing quote
        {"tab\there", "\"tab\there\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\"", "\"\\\"\""},
        {"end\\\\", "end\\\\"},
        {"two  spaces\\\\", "\"two  spaces\\\\\\\\\""},
    };
    for (const QuoteCase& c : cases) {
        EXPECT_EQ(children::QuoteWindowsArgument(c.argument), c.quoted) << c.argument;
    }
    EXPECT_EQ(children::WindowsCommandLine({"C:\\t\\teloq.exe", "pkg 1.exe", "--log", "-", ""}),
              "C:\\t\\teloq.exe \"pkg 1.exe\" --log - \"\"");
}

// Waits, bounded, until both streams of the child have ended; false when they did not in time.
bool ReadToEnd(children::Child& child, double seconds = 10)
{
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while ((child.out >= 0 || child.err >= 0) && Clock::now() < deadline) {
        children::Wait({&child}, 100);
    }
    return child.out < 0 && child.err < 0;
}

// Waits, bounded, until the child's standard output holds the text.
bool ReadUntil(children::Child& child, const std::string& text)
{
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (child.outText.find(text) == std::string::npos && child.out >= 0 && Clock::now() < deadline) {
        children::Wait({&child}, 100);
    }
    return child.outText.find(text) != std::string::npos;
}

children::Child Shell(const std::string& script, const std::string* password = nullptr)
{
    children::Child child;
    EXPECT_TRUE(children::Start({"/bin/sh", "-c", script}, password, &child));
    return child;
}

TEST(FleetChildren, StreamsThePasswordPipeAndTheExitStatus)
{
    std::string password = "s3cr3t with spaces";
    children::Child child = Shell(
        std::string("echo out; echo err >&2; read p <") + children::PasswordArgument + "; echo \"pw=$p\"; cat; exit 3",
        &password);
    ASSERT_TRUE(ReadToEnd(child));
    // Standard input is empty: cat ends at once.
    EXPECT_EQ(child.outText, "out\npw=s3cr3t with spaces\n");
    EXPECT_EQ(child.errText, "err\n");
    children::ChildEnd end;
    ASSERT_TRUE(children::Reap(child, &end));
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 3);
    EXPECT_GT(end.maxRssKib, 0);
}

// The descriptors a child has: the three standard ones, and 3 with a password; none of the
// runner's others, also none it holds without close-on-exec.
TEST(FleetChildren, OnlyTheStandardStreamsAndThePasswordPipeArePassedOn)
{
    int leaked[2];
    ASSERT_EQ(pipe(leaked), 0);
    std::string password = "pw";
    const std::string* givens[] = {nullptr, &password};
    for (const std::string* given : givens) {
        // The shell's own descriptors, listed by ls (the ": " keeps the shell from becoming ls).
        children::Child child = Shell("ls /proc/$$/fd; :", given);
        ASSERT_TRUE(ReadToEnd(child));
        EXPECT_EQ(child.outText, given == nullptr ? "0\n1\n2\n" : "0\n1\n2\n3\n");
        children::ChildEnd end;
        ASSERT_TRUE(children::Reap(child, &end));
        EXPECT_EQ(end.code, 0);
    }
    close(leaked[0]);
    close(leaked[1]);
}

// A child started later must hold none of an earlier child's pipes: the earlier one's end would
// then never be seen while the later one runs.
TEST(FleetChildren, AnEarlierChildsEndIsSeenWhileALaterOneRunsAndEndsHard)
{
    children::Child first = Shell("sleep 0.2; echo first");
    std::string password = "pw";
    children::Child second = Shell("echo ready; exec sleep 30", &password);
    ASSERT_TRUE(ReadUntil(second, "ready\n"));
    ASSERT_TRUE(ReadToEnd(first, 5));
    EXPECT_EQ(first.outText, "first\n");
    EXPECT_GE(second.out, 0);
    children::ChildEnd end;
    ASSERT_TRUE(children::Reap(first, &end));
    EXPECT_EQ(end.code, 0);

    children::EndHard(second);
    ASSERT_TRUE(ReadToEnd(second));
    ASSERT_TRUE(children::Reap(second, &end));
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.cause, "ended by signal 9");
}

TEST(FleetChildren, AskedToStopTheChildEndsItsOwnWay)
{
    children::Child child = Shell("trap 'echo stopping; exit 5' TERM; echo ready; while :; do sleep 0.05; done");
    ASSERT_TRUE(ReadUntil(child, "ready\n"));
    children::AskToStop(child);
    ASSERT_TRUE(ReadToEnd(child));
    EXPECT_EQ(child.outText, "ready\nstopping\n");
    children::ChildEnd end;
    ASSERT_TRUE(children::Reap(child, &end));
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 5);
}

TEST(FleetChildren, AProgramThatCannotRunEndsWithStatus127)
{
    children::Child child;
    ASSERT_TRUE(children::Start({"/nonexistent/teloq-upgrade", "--device", "10.0.0.1"}, nullptr, &child));
    ASSERT_TRUE(ReadToEnd(child));
    children::ChildEnd end;
    ASSERT_TRUE(children::Reap(child, &end));
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 127);
    EXPECT_FALSE(children::Start({}, nullptr, &child));
}

TEST(FleetChildren, StopRequestsWakeTheWaitAndAreCountedOnce)
{
    children::WatchStopRequests();
    auto start = Clock::now();
    EXPECT_EQ(children::Wait({}, 150), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(140));
    kill(getpid(), SIGINT);
    start = Clock::now();
    EXPECT_EQ(children::Wait({}, 5000), 1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(children::Wait({}, 50), 0);
    children::EndStopRequestWatch();
}

// A Windows child reads its password from standard input: the first line, and no more of it.
TEST(FleetChildren, DashAsThePasswordFileIsStandardInputsFirstLine)
{
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    int saved = dup(STDIN_FILENO);
    dup2(input[0], STDIN_FILENO);
    close(input[0]);
    std::string lines = "from stdin\r\nsecond line\n";
    ASSERT_EQ(write(input[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    close(input[1]);
    std::string password;
    std::string error;
    EXPECT_TRUE(ReadPasswordFile("-", &password, &error)) << error;
    EXPECT_EQ(password, "from stdin");
    // The rest is left to whoever reads standard input next.
    char rest[32] = {};
    ASSERT_NE(std::fgets(rest, sizeof rest, stdin), nullptr);
    EXPECT_STREQ(rest, "second line\n");
    dup2(saved, STDIN_FILENO);
    close(saved);
}

}  // namespace
