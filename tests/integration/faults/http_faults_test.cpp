// Whole upgrade runs against the simulated device while its web replies misbehave: a reset in the
// middle of a reply, a reply that drips one byte at a time, a connection that is never closed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/integration/tftp/transcript.h"
#include "tests/support/child_run.h"
#include "tests/support/device_process.h"
#include "tests/support/device_run.h"
#include "tests/support/whole_run.h"

namespace {

const char* const AllValues = "confirm 103 Teloq-4400|00:0E:08:12:34:56|4.1.10|1.0|TLQ0123456789";

struct HttpCase {
    const char* name;
    std::vector<std::string> device;  // the device's options beyond its address and version
    PersonPlan plan;
    std::vector<std::string> expected;  // event texts, in this order
    std::vector<std::string> absent;    // event texts that must not appear
    bool upgrades;                      // the device downloads the image
    long connectingAtLeastMs;           // the first Connecting dialog stays at least this long
};

PersonPlan Plan(int cancelConnectingAfterMs, bool cancelConfirm)
{
    PersonPlan plan;
    plan.cancelConnectingAfterMs = cancelConnectingAfterMs;
    plan.cancelConfirm = cancelConfirm;
    return plan;
}

// The first Connecting dialog lasted until it went, or until the person cancelled it.
long ConnectingMs(const std::string& transcript)
{
    long end = EventTime(transcript, "connecting gone");
    if (end < 0) {
        end = EventTime(transcript, "cancel connecting");
    }
    return end - EventTime(transcript, "connecting");
}

std::string Joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

void PrintTo(const HttpCase& c, std::ostream* out)
{
    *out << c.name;
}

class HttpFault : public ::testing::TestWithParam<HttpCase> {};

TEST_P(HttpFault, TheToolWaitsForTheReplyAndShowsTheOutcome)
{
    const HttpCase& c = GetParam();
    static ImageBytes image;
    static PersonPlan plan;
    image = MakeImage("tlq4400", "4.1.15", 20000, 1);
    plan = c.plan;
    std::vector<std::string> options = {"--address",         "127.0.0.5", "--firmware-version", "4.1.10",
                                        "--restart-seconds", "1",         "--tftp-source",      "127.0.0.5"};
    options.insert(options.end(), c.device.begin(), c.device.end());
    DeviceRun device(TELOQ_DEVICE, options);

    ChildOptions childOptions;
    childOptions.timeLimitMs = 150000;
    ChildOutcome outcome = RunInChild([] { RunTool(image); }, [] { Person(plan); }, childOptions);
    const std::string& t = outcome.transcript;

    std::printf("fault-figure %s | device %s; Connecting dialog %.1f s\n", c.name, Joined(c.device).c_str(),
                static_cast<double>(ConnectingMs(t)) / 1000.0);
    EXPECT_TRUE(outcome.exited) << t;
    EXPECT_EQ(outcome.exitCode, 0) << t;
    InOrder(t, c.expected);
    EXPECT_EQ(EventTime(t, "connecting while another request runs"), -1) << t;
    for (const std::string& event : c.absent) {
        EXPECT_EQ(EventTime(t, event), -1) << event << "\n" << t;
    }
    EXPECT_GE(ConnectingMs(t), c.connectingAtLeastMs) << t;

    std::string log = device.Transcript();
    const std::string received = device.DownloadedSha256();
    const bool downloaded = !received.empty();
    EXPECT_EQ(downloaded, c.upgrades) << log;
    if (downloaded) {
        EXPECT_EQ(received, Sha256HexOf(std::string(image.begin(), image.end()))) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HttpFault,
    ::testing::Values(
        // Every reply is reset after its first half, which holds all five labels: the halves are the
        // replies, so the run goes through to the success dialog.
        HttpCase{"ResetAfterTheLabels",
                 {"--fault", "reset", "--reply-size", "3000", "--password", "secret"},
                 [] {
                     PersonPlan p;
                     p.password = "secret";
                     return p;
                 }(),
                 {"password", AllValues, "uploading", "settling", "success 4.1.15"},
                 {"box "},
                 true,
                 0},
        // The reset cuts the page after its first row: the confirm dialog shows only the product
        // name, and the verification finds no version, so the versions do not match.
        HttpCase{"ResetBeforeTheVersion",
                 {"--fault", "reset"},
                 {},
                 {"confirm 103 Teloq-4400||||", "uploading", "settling", "box Upgrade Failed: Version not matching"},
                 {"success "},
                 true,
                 0},
        // 474 bytes at one every 100 ms: the tool waits the 47 s for the whole page.
        HttpCase{"DripEvery100Ms",
                 {"--fault", "drip", "--drip-ms", "100"},
                 Plan(-1, true),
                 {"connecting", "connecting gone", AllValues, "box Upgrade Failed: User Abort"},
                 {"uploading"},
                 false,
                 42000},
        // Every reply drips (10 ms a byte): the query, the upgrade request and the verification.
        HttpCase{"DripThroughTheWholeRun",
                 {"--fault", "drip", "--drip-ms", "10"},
                 {},
                 {AllValues, "uploading", "settling", "success 4.1.15"},
                 {"box "},
                 true,
                 4200},
        // A device that answers and never closes, or never answers: only Cancel ends the wait.
        HttpCase{"KeepOpenUntilCancel",
                 {"--fault", "keep-open"},
                 Plan(4000, false),
                 {"connecting", "cancel connecting", "box Upgrade Failed: User Abort"},
                 {"confirm ", "uploading"},
                 false,
                 4000},
        HttpCase{"NeverAnswerUntilCancel",
                 {"--fault", "never-answer"},
                 Plan(4000, false),
                 {"connecting", "cancel connecting", "box Upgrade Failed: User Abort"},
                 {"confirm ", "uploading"},
                 false,
                 4000},
        // A device that holds each connection after its reply: each request ends when it closes.
        // Held 15 s, the upgrade request is still open when the verification begins (the clock is
        // shifted past the settling wait 2.5 s after it began), as it is when a device holds it for
        // longer than the transfer and the 30 s wait.
        HttpCase{"KeepOpenPastTheSettlingWait",
                 {"--fault", "keep-open", "--hold-seconds", "15"},
                 {},
                 {"connecting", "connecting gone", AllValues, "uploading", "settling", "success 4.1.15"},
                 {"box "},
                 true,
                 14800},
        // Held 2 s, with the settling wait ending 6 s after it began: one request after the other.
        HttpCase{"KeepOpenTwoSeconds",
                 {"--fault", "keep-open", "--hold-seconds", "2"},
                 [] {
                     PersonPlan p;
                     p.restartWaitMs = 6000;
                     return p;
                 }(),
                 {"connecting", "connecting gone", AllValues, "uploading", "settling", "success 4.1.15"},
                 {"box "},
                 true,
                 1800}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
