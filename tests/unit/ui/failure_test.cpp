// The failure box: its caption and text, and that it disables only the calling thread's windows.
#include "ui/failure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/unit/ui/dialog_harness.h"
#include "ui/dialogs.h"
#include "ui/resource_ids.h"

namespace {

using namespace ui_test;

class FailureBox : public DialogTest {};

TEST_F(FailureBox, IsTaskModalOnTheCallingThreadAndReturnsWhenDismissed)
{
    // Another thread's dialog, pumped as the request runner pumps its Connecting dialog.
    std::atomic<HWND> other{nullptr};
    // Atomic because this thread sets it while the other thread polls it.
    std::atomic<bool> stop{false};
    // A window belongs to the thread that creates it, so this dialog is created, pumped and
    // destroyed all on one thread.
    std::thread otherThread([&] {
        HWND dialog = CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(IDD_CONNECTING), nullptr, ProgressDialogProc, 0);
        // Shown before its handle is published, so a non-null handle means the dialog is already
        // up.
        ShowWindow(dialog, SW_SHOWNORMAL);
        other = dialog;
        // With a sleep of 1 ms a poll, the loop ends by itself after 20 seconds or somewhat more
        // if nobody sets the flag.
        for (int poll = 0; poll < 20000 && !stop; ++poll) {
            MSG message;
            while (PeekMessageA(&message, dialog, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            Sleep(1);
        }
        DestroyWindow(dialog);
    });
    ASSERT_TRUE(Eventually([&] { return other.load() != nullptr; }));

    HWND mine = CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(IDD_WAITING), nullptr, ProgressDialogProc, 0);
    ShowWindow(mine, SW_SHOWNORMAL);
    // The box holds up the thread that reports the failure, so a second thread has to inspect and
    // dismiss it.
    std::thread driver([&] {
        HWND box = headless::WaitForMessageBox();
        if (box == nullptr) {
            ADD_FAILURE() << "no failure box";
            return;
        }
        EXPECT_EQ(headless::Caption(box), "Teloq Firwmare Upgrade Error");
        EXPECT_EQ(headless::MessageBoxText(box), "Upgrade Failed: Version not matching");
        EXPECT_FALSE(headless::IsEnabled(mine));
        EXPECT_TRUE(headless::IsEnabled(other.load())) << "another thread's windows keep working";
        headless::DismissMessageBox(box);
    });
    ReportFailure(VersionMismatchFailure);
    driver.join();
    // Checked after the join, when the box has been dismissed and its owner thread's windows
    // should accept input again.
    EXPECT_TRUE(headless::IsEnabled(mine));
    EXPECT_TRUE(IsWindow(mine)) << "the box ends nothing";
    DestroyWindow(mine);
    stop = true;
    otherThread.join();
}

}  // namespace
