// The request runner with its dialogs, in a child process with the headless backend: Digest flows
// against the simulated device, Cancel in both dialogs, the local ports, a reply of 259 bytes.
#include "web/request.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backends/headless/driver.h"
#include "tests/integration/web/reply_server.h"
#include "tests/support/case_name.h"
#include "tests/support/child_run.h"
#include "tests/support/simulated_device.h"
#include "ui/resource_ids.h"
#include "web/device_page.h"

namespace {

constexpr std::uint32_t Loopback = 0x7F000001;
constexpr std::uint16_t DevicePort = 8080;
constexpr std::uint16_t LocalBase = 23456;

// The tool's side of a child: one request to the loopback device, then what it found.
void RequestAndNote(std::uint16_t port = DevicePort)
{
    WSADATA data;
    WSAStartup(0x0101, &data);
    const DeviceRequest request{GetModuleHandleA(nullptr), Loopback,   LocalBase,   Loopback, port,
                                "/admin/advanced",         PageBuffer, PageCapacity};
    const std::int32_t result = RunDeviceRequest(request);
    Note("result " + std::to_string(result));
    Note("nonceCount " + std::to_string(DigestState.nonceCount));
    Note(std::string("product ") + DeviceInfo.productName);
}

// One answer to a password dialog: the password typed, then OK; or Cancel.
struct PasswordAnswer {
    std::string password;
    bool confirm = true;
};

// The driver's side: answers the password dialogs in order, notes each, and fails on one too many.
void AnswerPasswordDialogs(const std::vector<PasswordAnswer>& answers)
{
    for (const PasswordAnswer& answer : answers) {
        HWND dialog = headless::WaitForDialog(IDD_PASSWORD, 20000);
        if (dialog == nullptr) Fail("no password dialog");
        Note("password dialog");
        if (!answer.confirm) {
            headless::Click(dialog, IDCANCEL);
            HWND box = headless::WaitForMessageBox(10000);
            if (box == nullptr) Fail("no message box after Cancel");
            Note("box " + headless::MessageBoxText(box));
            headless::DismissMessageBox(box);
            return;
        }
        if (headless::ControlText(dialog, IDC_USER_NAME).empty()) headless::Type(dialog, IDC_USER_NAME, "admin");
        if (!answer.password.empty()) headless::Type(dialog, IDC_PASSWORD, answer.password);
        headless::Click(dialog, IDOK);
        if (!headless::WaitForDialogGone(dialog, 10000)) Fail("password dialog stays");
    }
    if (headless::WaitForDialog(IDD_PASSWORD, 30000) != nullptr) Fail("unexpected password dialog");
}

int Lines(const std::string& transcript, const std::string& text)
{
    int count = 0;
    for (std::size_t at = transcript.find(text); at != std::string::npos; at = transcript.find(text, at + 1)) ++count;
    return count;
}

std::vector<std::string> DeviceOptions(std::vector<std::string> extra)
{
    std::vector<std::string> options{"--address",  "127.0.0.1", "--port", std::to_string(DevicePort),
                                     "--password", "secret"};
    options.insert(options.end(), extra.begin(), extra.end());
    return options;
}

TEST(DigestFlow, FirstChallengeAsksOnceAndTheRepeatIsAccepted)
{
    SimulatedDevice device(DeviceOptions({}));
    ASSERT_TRUE(device.ok()) << device.Log();
    const ChildOutcome outcome = RunInChild([] { RequestAndNote(); }, [] { AnswerPasswordDialogs({{"secret"}}); });
    ASSERT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.transcript;
    EXPECT_EQ(Lines(outcome.transcript, "password dialog"), 1) << outcome.transcript;
    EXPECT_NE(outcome.transcript.find("result "), std::string::npos);
    EXPECT_EQ(outcome.transcript.find("result 0"), std::string::npos) << outcome.transcript;
    EXPECT_NE(outcome.transcript.find("product Teloq-4400"), std::string::npos) << outcome.transcript;
    EXPECT_NE(outcome.transcript.find("nonceCount 1"), std::string::npos) << outcome.transcript;
    EXPECT_EQ(device.Count("auth=none"), 1) << device.Log();
    EXPECT_EQ(device.Count("auth=ok"), 1) << device.Log();
    EXPECT_EQ(device.Count("nc=00000001"), 1) << device.Log();
}

TEST(DigestFlow, RefusedCredentialsUnderTheSameNonceAskAgain)
{
    SimulatedDevice device(DeviceOptions({}));
    ASSERT_TRUE(device.ok()) << device.Log();
    const ChildOutcome outcome = RunInChild([] { RequestAndNote(); },
                                            [] {
                                                AnswerPasswordDialogs({{"wrong"}, {"wrong again"}, {"secret"}});
                                            });
    ASSERT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_EQ(Lines(outcome.transcript, "password dialog"), 3) << outcome.transcript;
    EXPECT_NE(outcome.transcript.find("product Teloq-4400"), std::string::npos) << outcome.transcript;
    EXPECT_EQ(device.Count("auth=bad:response"), 2) << device.Log();
    EXPECT_EQ(device.Count("auth=ok"), 1) << device.Log();
}

TEST(DigestFlow, NewNonceTwiceInARowRepeatsSilentlyOnceThenAsks)
{
    // Every challenge brings a fresh nonce: each wrong password confirmed is tried once more
    // without asking, then the dialog opens again.
    SimulatedDevice device(DeviceOptions({"--new-nonce-each-challenge"}));
    ASSERT_TRUE(device.ok()) << device.Log();
    const ChildOutcome outcome = RunInChild([] { RequestAndNote(); },
                                            [] {
                                                AnswerPasswordDialogs({{"wrong"}, {"wrong again"}, {"secret"}});
                                            });
    ASSERT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_EQ(Lines(outcome.transcript, "password dialog"), 3) << outcome.transcript;
    EXPECT_NE(outcome.transcript.find("product Teloq-4400"), std::string::npos) << outcome.transcript;
    EXPECT_EQ(device.Count("auth=none"), 1) << device.Log();
    EXPECT_EQ(device.Count("auth=bad:response"), 4) << device.Log();
    EXPECT_EQ(device.Count("auth=ok"), 1) << device.Log();
}

TEST(DigestFlow, DeviceRestartWithANewNonceIsAnsweredWithoutAsking)
{
    // The child starts and restarts the device itself, between its two requests.
    const ChildOutcome outcome = RunInChild(
        [] {
            auto* device = new SimulatedDevice(DeviceOptions({}));
            if (!device->ok()) Fail("device did not start");
            RequestAndNote();
            delete device;
            SimulatedDevice restarted(DeviceOptions({}));
            if (!restarted.ok()) Fail("device did not restart");
            RequestAndNote();
            Note("stale " + std::to_string(restarted.Count("auth=bad:stale-nonce")));
            Note("accepted " + std::to_string(restarted.Count("auth=ok")));
        },
        [] { AnswerPasswordDialogs({{"secret"}}); });
    ASSERT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_EQ(Lines(outcome.transcript, "password dialog"), 1) << outcome.transcript;
    EXPECT_EQ(Lines(outcome.transcript, "product Teloq-4400"), 2) << outcome.transcript;
    EXPECT_NE(outcome.transcript.find("stale 1"), std::string::npos) << outcome.transcript;
    EXPECT_NE(outcome.transcript.find("accepted 1"), std::string::npos) << outcome.transcript;
    // The silent repeat went out under the new nonce, counted from 1 again.
    EXPECT_NE(outcome.transcript.find("nonceCount 1\n"), outcome.transcript.rfind("nonceCount 1\n"))
        << outcome.transcript;
}

TEST(DigestFlow, EmptyPasswordSendsNoAuthorizationAndAsksAgain)
{
    SimulatedDevice device(DeviceOptions({}));
    ASSERT_TRUE(device.ok()) << device.Log();
    const ChildOutcome outcome = RunInChild([] { RequestAndNote(); },
                                            [] {
                                                AnswerPasswordDialogs({{""}, {"", false}});
                                            });
    ASSERT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(Lines(outcome.transcript, "password dialog"), 2) << outcome.transcript;
    EXPECT_NE(outcome.transcript.find("box Upgrade Failed: User Abort"), std::string::npos) << outcome.transcript;
    EXPECT_EQ(outcome.transcript.find("result "), std::string::npos) << outcome.transcript;
    EXPECT_EQ(device.Count("auth=none"), 2) << device.Log();
    EXPECT_EQ(device.Count("http authorization"), 0) << device.Log();
}

struct ChallengeCase {
    const char* name;
    std::vector<std::string> options;
};

class ChallengeVariantTest : public testing::TestWithParam<ChallengeCase> {};

TEST_P(ChallengeVariantTest, DeviceAcceptsOurAuthorization)
{
    SimulatedDevice device(DeviceOptions(GetParam().options));
    ASSERT_TRUE(device.ok()) << device.Log();
    const ChildOutcome outcome = RunInChild([] { RequestAndNote(); }, [] { AnswerPasswordDialogs({{"secret"}}); });
    ASSERT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_EQ(Lines(outcome.transcript, "password dialog"), 1) << outcome.transcript;
    EXPECT_NE(outcome.transcript.find("product Teloq-4400"), std::string::npos) << outcome.transcript;
    EXPECT_EQ(device.Count("auth=ok"), 1) << device.Log();
    EXPECT_EQ(device.Count("auth=bad"), 0) << device.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Challenges, ChallengeVariantTest,
    testing::Values(ChallengeCase{"Md5Auth", {"--qop", "auth", "--algorithm", "MD5"}},
                    ChallengeCase{"Md5AuthWithoutOpaque", {"--qop", "auth", "--opaque", "none"}},
                    ChallengeCase{"Md5AuthInt", {"--qop", "auth-int", "--algorithm", "MD5"}},
                    ChallengeCase{"QopList", {"--qop", "auth,auth-int"}}, ChallengeCase{"NoQop", {"--qop", "none"}},
                    ChallengeCase{"NoQopNoAlgorithmNoOpaque",
                                  {"--qop", "none", "--algorithm", "none", "--opaque", "none"}},
                    ChallengeCase{"Md5SessAuth", {"--qop", "auth", "--algorithm", "MD5-sess"}},
                    ChallengeCase{"Md5SessAuthIntWithoutOpaque",
                                  {"--qop", "auth-int", "--algorithm", "MD5-sess", "--opaque", "none"}}),
    [](const testing::TestParamInfo<ChallengeCase>& info) { return std::string(info.param.name); });

TEST(RunDeviceRequest, ReplyOfTwoHundredFiftyNineBytesIsALength)
{
    std::string reply = "HTTP/1.1 200 OK\r\n\r\n";
    reply.resize(259, 'x');
    ReplyServer device({{reply}}, Loopback, DevicePort);
    ASSERT_TRUE(device.ok());
    ChildOptions options;
    options.captureTrace = true;
    const ChildOutcome outcome = RunInChild([] { RequestAndNote(); }, [] {}, options);
    ASSERT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_NE(outcome.transcript.find("result 259\n"), std::string::npos) << outcome.transcript;
    // The trace points: the worker's addresses, the request, the end of the reply and the reply.
    EXPECT_NE(outcome.transcript.find("trace: HTTP 7f000001:23456 to 7f000001:8080"), std::string::npos)
        << outcome.transcript;
    EXPECT_NE(outcome.transcript.find("trace: GET /admin/advanced HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
              std::string::npos)
        << outcome.transcript;
    EXPECT_NE(outcome.transcript.find("trace: recv done"), std::string::npos) << outcome.transcript;
    EXPECT_NE(outcome.transcript.find("trace: " + reply), std::string::npos) << outcome.transcript;
}

TEST(RunDeviceRequest, CancelWhileConnectingEndsTheRun)
{
    // The device never answers; the bar keeps moving, wraps after 100, and Cancel ends the run.
    ReplyServer device({{.neverAnswer = true}}, Loopback, DevicePort);
    ASSERT_TRUE(device.ok());
    const ChildOutcome outcome =
        RunInChild([] { RequestAndNote(); },
                   [] {
                       HWND dialog = headless::WaitForDialog(IDD_CONNECTING, 10000);
                       if (dialog == nullptr) Fail("no Connecting dialog");
                       int highest = 0;
                       bool wrapped = false;
                       for (int i = 0; i < 6000 && !wrapped; ++i) {
                           const int position = headless::ProgressPosition(dialog, IDC_PROGRESS);
                           if (position < 0 || position > 100) Fail("position out of range");
                           wrapped = highest == 100 && position < 100;
                           highest = std::max(highest, position);
                           Sleep(2);
                       }
                       Note(wrapped ? "wrapped" : "no wrap, highest " + std::to_string(highest));
                       headless::Click(dialog, IDCANCEL);
                       HWND box = headless::WaitForMessageBox(10000);
                       if (box == nullptr) Fail("no message box");
                       Note("box " + headless::MessageBoxText(box));
                       headless::DismissMessageBox(box);
                   });
    ASSERT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.transcript.find("wrapped"), std::string::npos) << outcome.transcript;
    EXPECT_NE(outcome.transcript.find("box Upgrade Failed: User Abort"), std::string::npos) << outcome.transcript;
    EXPECT_EQ(outcome.transcript.find("result "), std::string::npos) << outcome.transcript;
}

// The highest position the dialog's bar shows until the dialog is gone, at most timeLimitMs.
int HighestPositionUntilGone(HWND dialog, int timeLimitMs)
{
    int highest = 0;
    for (int waited = 0; waited < timeLimitMs && !headless::WaitForDialogGone(dialog, 0); ++waited) {
        highest = std::max(highest, headless::ProgressPosition(dialog, IDC_PROGRESS));
        Sleep(1);
    }
    return highest;
}

TEST(RunDeviceRequest, ProgressCarriesOverToTheNextAttempt)
{
    // The challenge takes a while to arrive, so the bar moves during the first attempt; the second
    // attempt's device never answers.
    ReplyServer device({{.bytes = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"Teloq\", "
                                  "nonce=\"ab12\", qop=\"auth\"\r\n\r\n",
                         .pieceSize = 8,
                         .pauseMs = 40},
                        {.neverAnswer = true}},
                       Loopback, DevicePort);
    ASSERT_TRUE(device.ok());
    const ChildOutcome outcome =
        RunInChild([] { RequestAndNote(); },
                   [] {
                       HWND first = headless::WaitForDialog(IDD_CONNECTING, 10000);
                       if (first == nullptr) Fail("no Connecting dialog");
                       Note("first highest " + std::to_string(HighestPositionUntilGone(first, 10000)));
                       HWND password = headless::WaitForDialog(IDD_PASSWORD, 10000);
                       if (password == nullptr) Fail("no password dialog");
                       headless::Type(password, IDC_PASSWORD, "secret");
                       headless::Click(password, IDOK);
                       HWND second = headless::WaitForDialog(IDD_CONNECTING, 10000);
                       if (second == nullptr || second == first) Fail("no second Connecting dialog");
                       int position = 0;
                       for (int waited = 0; waited < 5000 && position == 0; ++waited) {
                           position = headless::ProgressPosition(second, IDC_PROGRESS);
                           Sleep(1);
                       }
                       Note("second first " + std::to_string(position));
                       headless::Click(second, IDCANCEL);
                       HWND box = headless::WaitForMessageBox(10000);
                       if (box != nullptr) headless::DismissMessageBox(box);
                   });
    ASSERT_TRUE(outcome.exited) << outcome.transcript;
    int firstHighest = -1;
    int secondFirst = -1;
    std::sscanf(outcome.transcript.substr(outcome.transcript.find("first highest ")).c_str(), "first highest %d",
                &firstHighest);
    std::sscanf(outcome.transcript.substr(outcome.transcript.find("second first ")).c_str(), "second first %d",
                &secondFirst);
    ASSERT_GE(firstHighest, 1) << outcome.transcript;
    // The new dialog continues the sequence where the first one stopped, instead of at 0.
    EXPECT_GT(secondFirst, firstHighest) << outcome.transcript;
}

TEST(RunDeviceRequest, CancelInThePasswordDialogEndsTheRun)
{
    ReplyServer device({{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"Teloq\", nonce=\"ab12\", "
                         "qop=\"auth\"\r\n\r\n"}},
                       Loopback, DevicePort);
    ASSERT_TRUE(device.ok());
    const ChildOutcome outcome = RunInChild([] { RequestAndNote(); }, [] { AnswerPasswordDialogs({{"", false}}); });
    ASSERT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.transcript.find("box Upgrade Failed: User Abort"), std::string::npos) << outcome.transcript;
    EXPECT_EQ(outcome.transcript.find("result "), std::string::npos) << outcome.transcript;
}

// Leaves the child without any free descriptor, so that no socket can be created.
void UseUpDescriptors()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 256;
    setrlimit(RLIMIT_NOFILE, &limit);
    while (open("/dev/null", O_RDONLY) >= 0) {}
}

// Takes the 101 local ports the runner tries.
void TakeLocalPorts()
{
    for (int i = 0; i <= 100; ++i) {
        const int taken = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        FillSocketAddress(Loopback, static_cast<std::uint16_t>(LocalBase + i), &local);
        if (bind(taken, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) Fail("port in use already");
    }
}

struct SocketFailureCase {
    const char* name;
    void (*prepare)();
    const char* failure;
};

class SocketFailureTest : public testing::TestWithParam<SocketFailureCase> {};

TEST_P(SocketFailureTest, EndsTheRunFromTheWorker)
{
    ReplyServer device({{"HTTP/1.1 200 OK\r\n\r\n"}}, Loopback, DevicePort);
    ASSERT_TRUE(device.ok());
    const auto prepare = GetParam().prepare;
    const ChildOutcome outcome = RunInChild(
        [prepare] {
            prepare();
            RequestAndNote();
        },
        [] {
            HWND box = headless::WaitForMessageBox(10000);
            if (box == nullptr) Fail("no message box");
            // The failure is shown from the worker while the Connecting dialog is still up.
            Note(headless::WaitForDialog(IDD_CONNECTING, 0) != nullptr ? "connecting up" : "connecting gone");
            Note("box " + headless::MessageBoxText(box));
            headless::DismissMessageBox(box);
        });
    ASSERT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.transcript.find(std::string("box ") + GetParam().failure), std::string::npos)
        << outcome.transcript;
    EXPECT_NE(outcome.transcript.find("connecting up"), std::string::npos) << outcome.transcript;
    EXPECT_EQ(outcome.transcript.find("result "), std::string::npos) << outcome.transcript;
    EXPECT_TRUE(device.Served(0).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sockets, SocketFailureTest,
    testing::Values(SocketFailureCase{"NoSocketLeft", UseUpDescriptors, "Upgrade Failed: Can't open HTTP socket"},
                    SocketFailureCase{"AllLocalPortsTaken", TakeLocalPorts, "Upgrade Failed: Can't bind HTTP socket"}),
    [](const testing::TestParamInfo<SocketFailureCase>& info) { return std::string(info.param.name); });

}  // namespace
