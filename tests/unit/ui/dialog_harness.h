// Shared by the user-interface tests: the headless backend with the tool's resource script, a modal
// dialog driven from a second thread, and the sample run's values for the dialogs to show.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backends/headless/driver.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "state/device.h"
#include "state/images.h"
#include "state/run.h"
#include "tools/sample_run/sample_run.h"
#include "ui/resource_script.h"

namespace ui_test {

// Polls until the condition holds; false when it still does not at the end of the time limit.
inline bool Eventually(const std::function<bool()>& condition, int timeLimitMs = 3000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Opens the template as a modal dialog on this thread while work() drives it from a second thread;
// returns the dialog's result. A dialog that work() leaves open is closed with its close box and the
// test fails.
inline INT_PTR RunModal(int templateId, DLGPROC procedure, const std::function<void(HWND)>& work)
{
    std::thread driver([&] {
        HWND dialog = headless::WaitForDialog(templateId);
        if (dialog == nullptr) {
            ADD_FAILURE() << "dialog " << templateId << " did not open";
            return;
        }
        work(dialog);
        if (!headless::WaitForDialogGone(dialog, 3000)) {
            ADD_FAILURE() << "dialog " << templateId << " was left open";
            headless::CloseBox(dialog);
        }
    });
    INT_PTR result = DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(templateId), nullptr, procedure, 0);
    driver.join();
    return result;
}

// Where CenterOnScreen puts a window of this outer size.
inline void ExpectCentred(HWND window)
{
    RECT r = headless::WindowRect(window);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) >> 1) << headless::Caption(window);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) >> 1) << headless::Caption(window);
}

// Trace lines, collected from any thread.
inline std::mutex traceLock;
inline std::vector<std::string> traceLines;
inline void CollectTrace(const char* text)
{
    std::lock_guard<std::mutex> guard(traceLock);
    traceLines.emplace_back(text);
}

// The headless screen of 100 x 32 cells, the tool's templates, and the values of a Teloq-4400 run:
// firmware 4.1.15 (transition 3.1.4), three PC addresses, a device that reported its identity.
class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        headless::Start();
        SetResourceScript(&TeloqResourceScript);
    }

    void SetUp() override
    {
        headless::SetScreenSize(100, 32);
        FillSampleRun();
        {
            std::lock_guard<std::mutex> guard(traceLock);
            traceLines.clear();
        }
        SetTraceSink(CollectTrace);
    }

    void TearDown() override { SetTraceSink(nullptr); }
};

}  // namespace ui_test
