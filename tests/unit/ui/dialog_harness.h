// Shared by the user-interface tests: the headless backend with the tool's resource script, a modal
// dialog driven from a second thread, and sample process-wide values for the dialogs to show.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/firmware.h"
#include "app/startup.h"
#include "platform/headless/driver.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "ui/resource_script.h"
#include "web/device_page.h"
#include "web/digest.h"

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

inline void SetImageVersion(FirmwareImage& image, const char* version)
{
    std::memset(&image, 0, sizeof image);
    std::strcpy(reinterpret_cast<char*>(image.header.bytes + ImageVersionOffset), version);
}

constexpr std::uint32_t SampleAddresses[3] = {0xC0A80114u, 0x0A010002u, 0xAC10FE09u};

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
        std::strcpy(ProductDisplayName, "Teloq-4400");
        ProductFamily = ProductFamily::adapter;
        SetImageVersion(TargetImage, "4.1.15");
        SetImageVersion(TransitionImage, "3.1.4");
        stageIsTarget = 1;
        std::memset(LocalAddressTable, 0, sizeof LocalAddressTable);
        std::memcpy(LocalAddressTable, SampleAddresses, sizeof SampleAddresses);
        LocalAddress = LocalAddressTable[0];
        DeviceAddress = 0;
        std::strcpy(DeviceAddressText, "10.1.0.123");
        SetUpgradeFileName("");
        std::strcpy(DeviceInfo.serialNumber, "TQ44A0012345");
        std::strcpy(DeviceInfo.macAddress, "00:1A:2B:3C:4D:5E");
        std::strcpy(DeviceInfo.softwareVersion, "4.0.9");
        std::strcpy(DeviceInfo.hardwareVersion, "2.0.1");
        std::strcpy(DeviceInfo.productName, "Teloq-4400");
        {
            std::lock_guard<std::mutex> guard(traceLock);
            traceLines.clear();
        }
        SetTraceSink(CollectTrace);
    }

    void TearDown() override { SetTraceSink(nullptr); }
};

}  // namespace ui_test
