// Settle and verify: 937 ticks of 32 ms while the device writes and restarts, then the version check.
#include "tftp/verify.h"

#include <cstring>

#include "state/images.h"
#include "state/run.h"
#include "tftp/captions.h"
#include "tftp/session.h"
#include "ui/dialogs.h"
#include "ui/failure.h"
#include "ui/message_pump.h"
#include "ui/resource_ids.h"
#include "web/device_page.h"
#include "web/request.h"

namespace {

constexpr int TickShift = 5;  // a tick is 32 ms
static_assert(1 << TickShift == SettlingTickMs);
constexpr std::uint32_t TickWrap = 1u << 27;  // the tick count wraps with the 32-bit clock
constexpr int VerificationAttempts = 10;

// Fills the Uploading dialog's bar over the fixed wait, then closes the dialog.
void WaitForDeviceToSettle()
{
    std::uint32_t start = timeGetTime() >> TickShift;
    SendDlgItemMessageA(UploadingDialog, IDC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, SettlingTicks));
    SendDlgItemMessageA(UploadingDialog, IDC_PROGRESS, PBM_SETPOS, 0, 0);
    char caption[256];
    wsprintfA(caption, UpdatingCaptionFormat, StageWord(), DeviceAddressText);
    SetWindowTextA(UploadingDialog, caption);
    for (;;) {
        std::uint32_t now = timeGetTime() >> TickShift;
        if (now < start) {
            now += TickWrap;
        }
        SendDlgItemMessageA(UploadingDialog, IDC_PROGRESS, PBM_SETPOS, now - start, 0);
        DispatchWaitingMessages(UploadingDialog);
        if (now >= start + SettlingTicks) {
            break;
        }
        Sleep(SettlingTickMs);
    }
    DestroyWindow(UploadingDialog);
    UploadingDialog = nullptr;
}

}  // namespace

void SettleAndVerify(std::uint32_t localAddress, std::uint32_t clientAddress, bool complete)
{
    WaitForDeviceToSettle();
    if (!complete) {
        ReportFailure(UploadIncompleteFailure);
        return;
    }

    // A device may fetch the image before it has finished answering the upgrade request: the
    // verification waits for that request to end, as both use the one reply buffer.
    while (upgradeRequestRunning.load()) {
        Sleep(10);
    }
    // The verdict and the stored credentials go only to the device the user named, whose page answered
    // before the upgrade. The read request's sender is not asked: any host on the LAN that guesses the
    // file name can send one. It may still differ from the typed address (a device with a second
    // interface asks from that one), and it was served all the same.
    if (clientAddress != DeviceAddress) {
        Trace("Read request came from %x, verifying %x\n", clientAddress, DeviceAddress);
    }
    DeviceRequest request{AppInstance,   localAddress,      DeviceLocalPortBase, DeviceAddress,
                          DeviceWebPort, "/admin/advanced", PageBuffer,          PageCapacity};
    bool answered = false;
    for (int attempt = 0; attempt < VerificationAttempts && !answered; ++attempt) {
        answered = RunDeviceRequest(request) > 0;
    }
    if (!answered) {
        // Without an answer nobody can tell whether the upgrade worked: say so.
        ReportFailure(NoAnswerAfterUpgradeFailure);
        return;
    }

    const char* imageVersion = ImageVersion(ServedImage());
    Trace("[%d]%s %s\n", stageIsTarget.load(), imageVersion, DeviceInfo.softwareVersion);
    if (ProductFamily == ProductFamily::adapter && std::strcmp(imageVersion, DeviceInfo.softwareVersion) != 0) {
        ReportFailure(VersionMismatchFailure);
        return;
    }
    if (ServingTarget()) {
        DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_SUCCESS), nullptr, SuccessDialogProc, 0);
    }
}
