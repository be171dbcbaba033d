// Start-up: its address table, the race-free TFTP file name, and its failures.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "backends/headless/driver.h"
#include "platform/testing.h"
#include "tests/support/child_run.h"

namespace {

std::mutex traceLock;
std::vector<std::string> traceLines;

void CollectTrace(const char* text)
{
    std::lock_guard<std::mutex> guard(traceLock);
    traceLines.emplace_back(text);
}

class LocalAddresses : public ::testing::Test {
protected:
    void SetUp() override
    {
        traceLines.clear();
        SetTraceSink(CollectTrace);
    }
    void TearDown() override
    {
        SetTraceSink(nullptr);
        UseRealLocalAddressList();
    }
};

TEST_F(LocalAddresses, TakesTheFirstEightInOrderAndTracesEach)
{
    std::vector<std::uint32_t> many;
    for (std::uint32_t i = 0; i < 10; ++i) {
        many.push_back(0xc0a80001u + i);
    }
    SetLocalAddressList(many.data(), static_cast<int>(many.size()));
    ReadLocalAddresses();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(LocalAddressTable[i], many[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(LocalAddress, 0xc0a80001u);
    ASSERT_EQ(traceLines.size(), 8u);
    EXPECT_EQ(traceLines[0], "Client IP = c0a80001\n");
    EXPECT_EQ(traceLines[7], "Client IP = c0a80008\n");
}

TEST_F(LocalAddresses, FewerThanEightLeaveZeroesAfterThem)
{
    std::vector<std::uint32_t> many(8, 0x0a0000ffu);
    SetLocalAddressList(many.data(), 8);
    ReadLocalAddresses();
    const std::uint32_t two[] = {0x0a010014u, 0x7f000001u};
    SetLocalAddressList(two, 2);
    ReadLocalAddresses();
    EXPECT_EQ(LocalAddressTable[0], 0x0a010014u);
    EXPECT_EQ(LocalAddressTable[1], 0x7f000001u);
    for (int i = 2; i < 8; ++i) {
        EXPECT_EQ(LocalAddressTable[i], 0u) << i;  // nothing left over from the earlier lookup
    }
    EXPECT_EQ(LocalAddress, 0x0a010014u);
}

TEST_F(LocalAddresses, NoneGivesAnEmptyTableAndAnyAddress)
{
    const std::uint32_t one[] = {0x0a010014u};
    SetLocalAddressList(one, 1);
    ReadLocalAddresses();
    SetLocalAddressList(nullptr, 0);
    traceLines.clear();
    ReadLocalAddresses();
    for (std::uint32_t entry : LocalAddressTable) {
        EXPECT_EQ(entry, 0u);
    }
    EXPECT_EQ(LocalAddress, 0u);
    EXPECT_TRUE(traceLines.empty());
}

TEST(UpgradeFileName, CutToItsCapacityOnBothSides)
{
    SetUpgradeFileName("/teloq7fff.bi0");
    char out[128];
    GetUpgradeFileName(out, sizeof out);
    EXPECT_STREQ(out, "/teloq7fff.bi0");
    char small[6];
    GetUpgradeFileName(small, sizeof small);
    EXPECT_STREQ(small, "/telo");

    std::string tooLong(300, 'n');
    SetUpgradeFileName(tooLong.c_str());
    GetUpgradeFileName(out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(127, 'n'));
}

TEST(UpgradeFileName, AReaderNeverSeesHalfAName)
{
    // The listener reads while the main thread rewrites the name before the second stage.
    const char* first = "/teloq1.bi0";
    const char* second = "/teloqabcd.bi1";
    SetUpgradeFileName(first);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        char name[128];
        while (!stop.load()) {
            GetUpgradeFileName(name, sizeof name);
            if (std::strcmp(name, first) != 0 && std::strcmp(name, second) != 0) {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 20000; ++i) {
        SetUpgradeFileName(i % 2 == 0 ? second : first);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace

namespace {

// Start-up as a whole, in a child process: this test binary carries no package, so a start-up
// that gets as far as the images shows the missing-image failure and ends with exit code 0.
TEST(WholeStartUp, EndsWithItsFailureBoxAndExitCodeZero)
{
    struct Case {
        const char* what;
        int socketStartupResult;
        const char* failure;
        std::size_t clientTraces;
    };
    const Case cases[] = {
        {"socket library fails", 10091, "Upgrade Failed: Winsock init error", 0},
        {"no package", 0, "Upgrade Failed: No firmware image in this package", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildOptions options;
        options.captureTrace = true;
        options.timeLimitMs = 20000;
        ChildOutcome outcome = RunInChild(
            [&c] {
                const std::uint32_t addresses[] = {0x0a010014u, 0x0a010015u};
                SetLocalAddressList(addresses, 2);
                SetSocketStartupResult(c.socketStartupResult);
                StartUp();
                Note("start-up returned");
            },
            [] {
                HWND box = headless::WaitForMessageBox(10000);
                if (box == nullptr) {
                    Fail("no failure box");
                }
                Note("box: " + headless::MessageBoxText(box) + " | " + headless::Caption(box));
                headless::DismissMessageBox(box);
            },
            options);
        EXPECT_TRUE(outcome.exited) << outcome.transcript;
        EXPECT_EQ(outcome.exitCode, 0) << outcome.transcript;
        EXPECT_NE(outcome.transcript.find(std::string("box: ") + c.failure + " | Teloq Firwmare Upgrade Error\n"),
                  std::string::npos)
            << outcome.transcript;
        EXPECT_EQ(outcome.transcript.find("start-up returned"), std::string::npos) << outcome.transcript;
        std::size_t traces = 0;
        for (std::size_t at = 0; (at = outcome.transcript.find("trace: Client IP = ", at)) != std::string::npos; ++at) {
            ++traces;
        }
        EXPECT_EQ(traces, c.clientTraces) << outcome.transcript;
    }
}

}  // namespace
