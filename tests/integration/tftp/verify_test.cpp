// The settling wait on a shifted clock, and the verification against the simulated device, with the
// Uploading and success dialogs on the headless backend.
#include "tftp/verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <ostream>
#include <string>

#include "app/firmware.h"
#include "app/startup.h"
#include "backends/headless/driver.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "tests/support/simulated_device.h"
#include "tftp/session.h"
#include "tools/sample_run/sample_run.h"
#include "ui/dialogs.h"
#include "ui/failure.h"
#include "ui/resource_ids.h"
#include "ui/resource_script.h"
#include "web/device_page.h"

namespace {

constexpr std::uint32_t Loopback = 0x7F000001;
constexpr std::uint32_t DeviceTyped = 0x7F000009;  // the typed address: the device listens there
constexpr std::uint32_t DeviceSeen = 0x7F000005;   // where the read request came from: another host

void SetVersion(FirmwareImage& image, const char* version)
{
    std::memset(&image, 0, sizeof image);
    std::strcpy(reinterpret_cast<char*>(image.header.bytes + ImageVersionOffset), version);
}

class SettleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartHeadlessTool(); }

    void SetUp() override
    {
        std::strcpy(DeviceAddressText, "127.0.0.9");
        DeviceAddress = DeviceTyped;
        LocalAddress = Loopback;
        std::memset(&DeviceInfo, 0, sizeof DeviceInfo);
        std::strcpy(DeviceInfo.softwareVersion, "before");
        ProductFamily = ProductFamily::adapter;
        stageIsTarget.store(1);
        SetVersion(TargetImage, "4.1.15");
        SetVersion(TransitionImage, "3.0.0");
    }

    void TearDown() override
    {
        if (settling.valid()) {
            settling.wait();
        }
    }

    // The listener thread's part after a transfer: the Uploading dialog is open, then the wait.
    void Start(bool complete)
    {
        settling = std::async(std::launch::async, [complete] {
            UploadingDialog =
                CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(IDD_UPLOADING), nullptr, ProgressDialogProc, 0);
            ShowWindow(UploadingDialog, SW_SHOWNORMAL);
            SettleAndVerify(Loopback, DeviceSeen, complete);
        });
    }

    // Waits for the settling caption, then moves the clock past the wait.
    HWND SkipTheWait(const std::string& stage = "Target")
    {
        HWND dialog = headless::WaitForCaption("Updating " + stage + " Firmware to Teloq@127.0.0.9", 5000);
        EXPECT_NE(dialog, nullptr);
        ShiftClock(31000);
        EXPECT_TRUE(headless::WaitForDialogGone(dialog, 5000));
        return dialog;
    }

    bool Returned(int timeLimitMs)
    {
        return settling.wait_for(std::chrono::milliseconds(timeLimitMs)) == std::future_status::ready;
    }

    std::future<void> settling;
};

struct ClockCase {
    const char* name;
    bool setClock;
    std::uint32_t startValue;
};

// Test names show the case by its name.
inline void PrintTo(const ClockCase& c, std::ostream* out)
{
    *out << c.name;
}

class SettlingWait : public SettleTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(SettlingWait, IncompleteTransferWaitsAll937TicksThenReports)
{
    if (GetParam().setClock) {
        SetClock(GetParam().startValue);
    }
    Start(false);
    HWND dialog = headless::WaitForCaption("Updating Target Firmware to Teloq@127.0.0.9", 5000);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(headless::ProgressLow(dialog, IDC_PROGRESS), 0);
    EXPECT_EQ(headless::ProgressHigh(dialog, IDC_PROGRESS), 937);

    // 29.5 s on: about 922 ticks, the wait goes on and nothing is reported yet.
    ShiftClock(29500);
    Sleep(200);
    EXPECT_FALSE(headless::WaitForDialogGone(dialog, 0));
    int position = headless::ProgressPosition(dialog, IDC_PROGRESS);
    EXPECT_GE(position, 915);
    EXPECT_LE(position, 936);
    EXPECT_EQ(headless::WaitForMessageBox(0), nullptr);

    // Past 937 ticks: the dialog closes, then the failure.
    ShiftClock(700);
    EXPECT_TRUE(headless::WaitForDialogGone(dialog, 5000));
    HWND box = headless::WaitForMessageBox(5000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(headless::MessageBoxText(box), UploadIncompleteFailure);
    EXPECT_EQ(headless::Caption(box), FailureCaption);
    headless::DismissMessageBox(box);
    EXPECT_TRUE(Returned(5000));
}

INSTANTIATE_TEST_SUITE_P(Clock, SettlingWait,
                         ::testing::Values(ClockCase{"AsItRuns", false, 0},
                                           ClockCase{"WrappingDuringTheWait", true, 0xFFFFFFFFu - 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

struct VerifyCase {
    const char* name;
    enum ProductFamily family;
    int stage;
    const char* reported;     // the version the device reports
    const char* expectedBox;  // null: no failure box
    bool success;             // the success dialog appears
};

// Test names show the case by its name.
inline void PrintTo(const VerifyCase& c, std::ostream* out)
{
    *out << c.name;
}

class Verification : public SettleTest, public ::testing::WithParamInterface<VerifyCase> {};

// The typed device is asked, never the read request's sender, which here runs a device of its own
// that would report whatever it likes.
TEST_P(Verification, AsksTheTypedDeviceAndComparesForAdapters)
{
    const VerifyCase& c = GetParam();
    ProductFamily = c.family;
    stageIsTarget.store(c.stage);
    SetVersion(TargetImage, "4.1.15A");
    SetVersion(TransitionImage, "3.0.0");
    SimulatedDevice device({"--address", "127.0.0.9", "--firmware-version", c.reported});
    ASSERT_TRUE(device.ok()) << device.Log();
    SimulatedDevice sender({"--address", "127.0.0.5", "--firmware-version", c.stage == 1 ? "4.1.15A" : "3.0.0"});
    ASSERT_TRUE(sender.ok()) << sender.Log();
    Start(true);
    SkipTheWait(c.stage == 1 ? "Target" : "Transition");

    if (c.success) {
        HWND success = headless::WaitForDialog(IDD_SUCCESS, 10000);
        ASSERT_NE(success, nullptr);
        EXPECT_EQ(headless::Caption(success), "Teloq@127.0.0.9 Upgrade Successful!");
        EXPECT_EQ(headless::ControlText(success, IDC_SOFTWARE_VERSION), c.reported);
        EXPECT_FALSE(Returned(100));
        headless::Click(success, IDOK);
    }
    if (c.expectedBox != nullptr) {
        HWND box = headless::WaitForMessageBox(10000);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(headless::MessageBoxText(box), c.expectedBox);
        headless::DismissMessageBox(box);
    }
    ASSERT_TRUE(Returned(10000));
    EXPECT_EQ(headless::WaitForDialog(IDD_SUCCESS, 0), nullptr);
    EXPECT_EQ(headless::WaitForMessageBox(0), nullptr);
    EXPECT_EQ(device.Count("http GET /admin/advanced"), 1);
    EXPECT_EQ(sender.Count("http GET"), 0) << sender.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, Verification,
    ::testing::Values(
        VerifyCase{"AdapterWithTheImageVersion", ProductFamily::adapter, 1, "4.1.15A", nullptr, true},
        VerifyCase{"AdapterWithAnotherVersion", ProductFamily::adapter, 1, "4.1.14", VersionMismatchFailure, false},
        VerifyCase{"AdapterInOtherLetterCase", ProductFamily::adapter, 1, "4.1.15a", VersionMismatchFailure, false},
        VerifyCase{"AdapterWithSomethingAdded", ProductFamily::adapter, 1, "4.1.15A ", VersionMismatchFailure, false},
        VerifyCase{"PhoneWhateverItReports", ProductFamily::phone, 1, "0.9", nullptr, true},
        VerifyCase{"TransitionStageThatWentWell", ProductFamily::adapter, 0, "3.0.0", nullptr, false},
        VerifyCase{"TransitionStageMismatch", ProductFamily::adapter, 0, "4.1.15A", VersionMismatchFailure, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A device still restarting: ten attempts, one after the other, then the person is told that the
// version could not be checked.
TEST_F(SettleTest, NoAnswerToTenRequestsSaysTheVersionWasNotChecked)
{
    SimulatedDevice device({"--address", "127.0.0.9", "--fault", "close"});
    ASSERT_TRUE(device.ok()) << device.Log();
    Start(true);
    SkipTheWait();
    HWND box = headless::WaitForMessageBox(20000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(headless::MessageBoxText(box), NoAnswerAfterUpgradeFailure);
    EXPECT_EQ(headless::Caption(box), FailureCaption);
    EXPECT_FALSE(Returned(100)) << "the box waits for the person";
    headless::DismissMessageBox(box);
    ASSERT_TRUE(Returned(20000));
    EXPECT_EQ(device.Count("http close without answer"), 10);
    EXPECT_EQ(headless::WaitForDialog(IDD_SUCCESS, 0), nullptr);
}

// Connections refused at once: the ten attempts follow each other quickly, then the same text. The
// read request's sender listens, but is not asked instead.
TEST_F(SettleTest, RefusedConnectionsSayTheVersionWasNotChecked)
{
    SimulatedDevice sender({"--address", "127.0.0.5", "--firmware-version", "4.1.15"});
    ASSERT_TRUE(sender.ok()) << sender.Log();
    Start(true);
    SkipTheWait();
    HWND box = headless::WaitForMessageBox(20000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(headless::MessageBoxText(box), NoAnswerAfterUpgradeFailure);
    headless::DismissMessageBox(box);
    ASSERT_TRUE(Returned(20000));
    EXPECT_EQ(headless::WaitForDialog(IDD_SUCCESS, 0), nullptr);
    EXPECT_EQ(sender.Count("http GET"), 0) << sender.Log();
}

}  // namespace
