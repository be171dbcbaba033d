// Whole runs of the device query sequence in a child process with the headless backend, against the
// simulated device on port 80 of this network namespace's loopback.
#include "app/query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/firmware.h"
#include "app/startup.h"
#include "backends/headless/driver.h"
#include "tests/support/case_name.h"
#include "tests/support/child_run.h"
#include "tests/support/simulated_device.h"
#include "ui/resource_ids.h"

namespace {

// Drives RunDeviceQuery through its dialogs and checks what it showed. RunInChild gets two
// functions: the first calls RunQuery, which fills the globals and starts the query, and the
// second plays the user, waiting for each window, noting it and clicking. Both sides report
// through Note, and the parent compares the collected lines once the child has ended. Tests that
// reach the network construct a SimulatedDevice first, with DeviceIdentity as its command line, so
// that it is up before the driver enters the address. A driver's steps must follow the order in
// which the query opens its windows.
constexpr std::uint32_t Loopback = 0x7F000001;

// What the child's package holds, set up as start-up would have left it.
struct PackageSetup {
    // The defaults are what RunQuery({}) uses: a package with one stage. The rows of StageCase
    // fill these fields by position, as in {0, "3.1.4"}, so their order matters.
    int stageIsTarget = 1;
    const char* transitionVersion = "";
    // The enum keyword is needed because a variable of the same name, assigned in RunQuery, hides
    // the type. Before :: the variable is ignored, so ProductFamily::adapter works without the
    // keyword.
    enum ProductFamily family = ProductFamily::adapter;
};

// Zeroes the whole image before writing the version, so nothing of an earlier image remains around
// it. The copy has no bound: the text and its terminator must fit between ImageVersionOffset and
// the end of the header bytes.
void SetVersion(FirmwareImage& image, const char* version)
{
    std::memset(&image, 0, sizeof image);
    std::strcpy(reinterpret_cast<char*>(image.header.bytes + ImageVersionOffset), version);
}

// Runs as the first function of RunInChild, so the globals it sets belong to the child and do not
// carry over into the next test. They must all be in place before RunDeviceQuery is called.
void RunQuery(const PackageSetup& package)
{
    WSADATA data;
    // Asks for Winsock 1.1. Winsock has to be started before the process makes its first socket
    // call.
    WSAStartup(0x0101, &data);
    AppInstance = GetModuleHandleA(nullptr);
    LocalAddressTable[0] = Loopback;
    LocalAddressTable[1] = 0;
    LocalAddress = Loopback;
    std::strcpy(ProductDisplayName, "Teloq-4400");
    SetVersion(TargetImage, "4.1.15");
    SetVersion(TransitionImage, package.transitionVersion);
    ProductFamily = package.family;
    stageIsTarget = package.stageIsTarget;
    RunDeviceQuery();
    // Reached only when RunDeviceQuery returns, so this line in the transcript also shows that the
    // query came back to its caller. The value is read afterwards because the query can change it:
    // a run that starts with 0 against an equal version ends with 1.
    Note("returned, stageIsTarget " + std::to_string(stageIsTarget.load()));
}

// Polls the top-level windows until one was made from any of the given templates. Time is counted
// in sleeps of 10 ms, not by a clock: a limit of 10000 means 1000 rounds, and the real wait is a
// little longer. Returns nullptr when the limit runs out, so callers must check the result.
HWND WaitForOneOf(const std::vector<int>& templates, int timeLimitMs)
{
    for (int waited = 0; waited < timeLimitMs; waited += 10) {
        for (HWND window : headless::TopLevelWindows())
            for (int id : templates)
                if (headless::TemplateId(window) == id) return window;
        Sleep(10);
    }
    return nullptr;
}

// A box that does not appear is no failure here; it just leaves no "box" line, and the parent's
// expectation then fails with the transcript printed. The text is read before the box is
// dismissed, while its window still exists.
void NoteMessageBox(int timeLimitMs)
{
    HWND box = headless::WaitForMessageBox(timeLimitMs);
    if (box == nullptr) return;
    Note("box " + headless::MessageBoxText(box));
    headless::DismissMessageBox(box);
}

// Driver: Continue in the warning, the device's address, then whatever the query brings.
void EnterAddress()
{
    HWND warning = headless::WaitForDialog(IDD_WARNING, 10000);
    if (warning == nullptr) Fail("no warning dialog");
    // Noted before the click, so that this line stands ahead of anything the next window causes to
    // be written.
    Note("warning");
    headless::Click(warning, IDOK);
    // Either address template is accepted here. Its number goes into the transcript, "address 101"
    // for the adapter family, and the parent decides whether it was the right one.
    HWND address = WaitForOneOf({IDD_ADDRESS_ADAPTER, IDD_ADDRESS_PHONE}, 10000);
    if (address == nullptr) Fail("no address dialog");
    Note("address " + std::to_string(headless::TemplateId(address)));
    headless::Type(address, IDC_ADDRESS, "127.0.0.1");
    headless::Click(address, IDOK);
}

// Driver: notes the confirm dialog with its five values, then cancels it.
void NoteConfirmAndCancel()
{
    // This wait spans the whole exchange with the device, which is why its limit is twice that of
    // the dialogs before it.
    HWND confirm = WaitForOneOf({IDD_CONFIRM, IDD_CONFIRM_TWO_STAGE}, 20000);
    if (confirm == nullptr) Fail("no confirm dialog");
    Note("confirm " + std::to_string(headless::TemplateId(confirm)));
    // The order of these ids is the order of the "value" lines, which the whole-run test compares
    // as one block.
    for (int id : {IDC_PRODUCT_NAME, IDC_SERIAL_NUMBER, IDC_MAC_ADDRESS, IDC_SOFTWARE_VERSION, IDC_HARDWARE_VERSION})
        Note("value " + headless::ControlText(confirm, id));
    // Cancelling brings up a message box with "User Abort". The driver notes and dismisses it so
    // that RunDeviceQuery can go on and return.
    headless::Click(confirm, IDCANCEL);
    NoteMessageBox(10000);
}

// Flags and values alternate, and only the version varies between tests. The product name equals
// the ProductDisplayName set in RunQuery, and the whole-run test expects these same values in the
// confirm dialog.
std::vector<std::string> DeviceIdentity(const char* version)
{
    return {"--address",          "127.0.0.1", "--port",      "80",    "--product-name",
            "Teloq-4400",         "--serial",  "TQ4400-0042", "--mac", "00:0E:08:AB:CD:EF",
            "--firmware-version", version,     "--hardware",  "2.1"};
}

// The added line break ties the match to the end of a line: "value 3.1.4" is not found in "value
// 3.1.4(NT)". The start is not tied, so the text should begin with the word that opens the line.
bool Has(const ChildOutcome& outcome, const std::string& line)
{
    return outcome.transcript.find(line + "\n") != std::string::npos;
}

TEST(DeviceQuery, WholeRunWithPasswordReachesTheConfirmDialog)
{
    // The device answers slowly, so that each Connecting dialog stays up long enough to be seen.
    std::vector<std::string> options = DeviceIdentity("4.1.10");
    options.insert(options.end(), {"--password", "secret", "--fault", "drip", "--drip-ms", "2"});
    SimulatedDevice device(options);
    ASSERT_TRUE(device.ok()) << device.Log();
    const ChildOutcome outcome = RunInChild([] { RunQuery({}); },
                                            [] {
                                                EnterAddress();
                                                HWND connecting = headless::WaitForDialog(IDD_CONNECTING, 10000);
                                                if (connecting == nullptr) Fail("no Connecting dialog");
                                                Note("connecting " + headless::Caption(connecting));
                                                HWND password = headless::WaitForDialog(IDD_PASSWORD, 20000);
                                                if (password == nullptr) Fail("no password dialog");
                                                Note("password");
                                                // The dialog may open with a user name already
                                                // filled in, which is then left as it is.
                                                if (headless::ControlText(password, IDC_USER_NAME).empty())
                                                    headless::Type(password, IDC_USER_NAME, "admin");
                                                headless::Type(password, IDC_PASSWORD, "secret");
                                                headless::Click(password, IDOK);
                                                NoteConfirmAndCancel();
                                            });
    ASSERT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_EQ(outcome.exitCode, 0);
    // One string for the whole stretch checks the order as well as the text: a missing, extra or
    // swapped line between "warning" and the box makes the search fail.
    const std::string expected =
        "warning\naddress 101\nconnecting Connecting with Teloq@127.0.0.1\npassword\n"
        "confirm 103\nvalue Teloq-4400\nvalue TQ4400-0042\nvalue 00:0E:08:AB:CD:EF\n"
        "value 4.1.10\nvalue 2.1\nbox Upgrade Failed: User Abort\n";
    EXPECT_NE(outcome.transcript.find(expected), std::string::npos) << outcome.transcript;
    EXPECT_TRUE(Has(outcome, "returned, stageIsTarget 1")) << outcome.transcript;
    // Exactly one request with accepted credentials is allowed, so fetching the page a second time
    // after the login would fail here.
    EXPECT_EQ(device.Count("auth=ok"), 1) << device.Log();
}

struct SilentDeviceCase {
    const char* name;
    const char* fault;
};

class SilentDeviceTest : public testing::TestWithParam<SilentDeviceCase> {};

// Both faults must end in the same message, whether the connection is refused or is accepted and
// then closed without a byte. The driver expects the box straight after the address, with no
// password or confirm dialog between.
TEST_P(SilentDeviceTest, NoResponseEndsTheRun)
{
    std::vector<std::string> options = DeviceIdentity("4.1.10");
    options.insert(options.end(), {"--fault", GetParam().fault});
    SimulatedDevice device(options);
    ASSERT_TRUE(device.ok()) << device.Log();
    const ChildOutcome outcome = RunInChild([] { RunQuery({}); },
                                            [] {
                                                EnterAddress();
                                                NoteMessageBox(20000);
                                            });
    ASSERT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(Has(outcome, "box Upgrade Failed: No Response From Teloq")) << outcome.transcript;
    EXPECT_TRUE(Has(outcome, "returned, stageIsTarget 1")) << outcome.transcript;
}

INSTANTIATE_TEST_SUITE_P(Faults, SilentDeviceTest,
                         testing::Values(SilentDeviceCase{"Refused", "refuse"},
                                         SilentDeviceCase{"ClosedWithoutAnswer", "close"}),
                         [](const testing::TestParamInfo<SilentDeviceCase>& info) {
                             // GoogleTest takes this as part of the test's name, so it must be
                             // unique in the suite and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// One row: the package and the device's version go in, the two dialog templates and the final
// stageIsTarget must come out.
struct StageCase {
    const char* name;
    PackageSetup package;
    const char* deviceVersion;
    int addressTemplate;
    int confirmTemplate;
    int stageIsTargetAfter;
};

class StageRunTest : public testing::TestWithParam<StageCase> {};

TEST_P(StageRunTest, ConfirmTemplateFollowsTheStageDecision)
{
    const StageCase& c = GetParam();
    SimulatedDevice device(DeviceIdentity(c.deviceVersion));
    ASSERT_TRUE(device.ok()) << device.Log();
    const ChildOutcome outcome = RunInChild([&c] { RunQuery(c.package); },
                                            [] {
                                                EnterAddress();
                                                NoteConfirmAndCancel();
                                            });
    ASSERT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_TRUE(Has(outcome, "address " + std::to_string(c.addressTemplate))) << outcome.transcript;
    EXPECT_TRUE(Has(outcome, "confirm " + std::to_string(c.confirmTemplate))) << outcome.transcript;
    EXPECT_TRUE(Has(outcome, std::string("value ") + c.deviceVersion)) << outcome.transcript;
    EXPECT_TRUE(Has(outcome, "box Upgrade Failed: User Abort")) << outcome.transcript;
    EXPECT_TRUE(Has(outcome, "returned, stageIsTarget " + std::to_string(c.stageIsTargetAfter))) << outcome.transcript;
}

// With stage 0 and transition version 3.1.4, a device at 2.0.9 keeps 0 and gets the two-stage
// dialog. One at exactly 3.1.4 turns it to 1 and gets the plain dialog. 3.1.4(NT) has the same
// number but is handled like the older device.
INSTANTIATE_TEST_SUITE_P(
    Packages, StageRunTest,
    testing::Values(
        StageCase{"TwoStagesForAnOlderDevice", {0, "3.1.4"}, "2.0.9", IDD_ADDRESS_ADAPTER, IDD_CONFIRM_TWO_STAGE, 0},
        StageCase{
            "TwoStagesForAMarkedDevice", {0, "3.1.4"}, "3.1.4(NT)", IDD_ADDRESS_ADAPTER, IDD_CONFIRM_TWO_STAGE, 0},
        StageCase{"OneStageForAnEqualVersion", {0, "3.1.4"}, "3.1.4", IDD_ADDRESS_ADAPTER, IDD_CONFIRM, 1},
        // A single-stage package compares nothing, however old the device.
        StageCase{"SingleStagePackage", {1, ""}, "2.0.9", IDD_ADDRESS_ADAPTER, IDD_CONFIRM, 1},
        StageCase{"PhoneAddressDialog", {1, "", ProductFamily::phone}, "2.0.9", IDD_ADDRESS_PHONE, IDD_CONFIRM, 1}),
    [](const testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });

// No simulated device is started, because both runs stop before the query should need one.
TEST(DeviceQuery, CancelBeforeTheQueryEndsQuietly)
{
    struct Step {
        const char* name;
        bool cancelWarning;
    };
    for (const Step step : {Step{"warning", true}, Step{"address", false}}) {
        SCOPED_TRACE(step.name);
        const ChildOutcome outcome = RunInChild([] { RunQuery({}); },
                                                [step] {
                                                    HWND warning = headless::WaitForDialog(IDD_WARNING, 10000);
                                                    if (warning == nullptr) Fail("no warning dialog");
                                                    if (step.cancelWarning) {
                                                        headless::Click(warning, IDCANCEL);
                                                        return;
                                                    }
                                                    headless::Click(warning, IDOK);
                                                    HWND address = headless::WaitForDialog(IDD_ADDRESS_ADAPTER, 10000);
                                                    if (address == nullptr) Fail("no address dialog");
                                                    Note("address");
                                                    headless::Click(address, IDCANCEL);
                                                });
        ASSERT_TRUE(outcome.exited) << outcome.transcript;
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_TRUE(Has(outcome, "returned, stageIsTarget 1")) << outcome.transcript;
        EXPECT_EQ(outcome.transcript.find("box "), std::string::npos) << outcome.transcript;
        // The address dialog must have been seen in the second step and not in the first, where
        // cancelling the warning ends the driver early.
        EXPECT_EQ(Has(outcome, "address"), !step.cancelWarning) << outcome.transcript;
    }
}

}  // namespace
