// Device query sequence: warning, address, device identity, stage decision, confirmation.
#include "app/query.h"

#include <cstdint>
#include <cstring>

#include "app/firmware.h"
#include "app/launch.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "ui/dialogs.h"
#include "ui/failure.h"
#include "ui/resource_ids.h"
#include "web/device_page.h"
#include "web/request.h"

void RunDeviceQuery()
{
    if (DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_WARNING), nullptr, WarningDialogProc, 0) == 0) return;
    const int addressTemplate = ProductFamily == ProductFamily::phone ? IDD_ADDRESS_PHONE : IDD_ADDRESS_ADAPTER;
    if (DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(addressTemplate), nullptr, AddressDialogProc, 0) == 0) return;
    if (DeviceAddress == 0) return;

    const DeviceRequest query{AppInstance,   LocalAddress,      DeviceLocalPortBase, DeviceAddress,
                              DeviceWebPort, "/admin/advanced", PageBuffer,          PageCapacity};
    if (RunDeviceRequest(query) <= 0) {
        ReportFailure(NoResponseFailure);
        return;
    }

    if (!ServingTarget()) DecideStages();
    const int confirmTemplate = ServingTarget() ? IDD_CONFIRM : IDD_CONFIRM_TWO_STAGE;
    if (DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(confirmTemplate), nullptr, ConfirmDialogProc, 0) == 0) {
        ReportFailure(UserAbortFailure);
        return;
    }
    LaunchUpgrade();
}

void DecideStages()
{
    if (!NeedsTransition(DeviceInfo.softwareVersion, ImageVersion(TransitionImage))) stageIsTarget = 1;
}

bool NeedsTransition(const char* softwareVersion, const char* transitionVersion)
{
    // A version marked "(NT" always needs the transition image, whatever its number.
    if (std::strstr(softwareVersion, "(NT") != nullptr) return true;
    return VersionValue(softwareVersion) < VersionValue(transitionVersion);
}

// Up to three components, each read with the platform's strtoul in base 0, combined as
// value * 100 + number. The platform's arithmetic is 32-bit, so the sum is kept in a u32 and wraps
// there; the signed result is its two's complement reading. "4.1.15" gives 40115, "3.1.08" gives
// 30100 (08 reads as octal 0 and the 8 is never read).
std::int32_t VersionValue(const char* text)
{
    std::uint32_t value = 0;
    const char* position = text;
    for (int component = 0; component < 3; ++component) {
        char* end = nullptr;
        const std::uint32_t number = crt::strtoul(position, &end, 0);
        value = value * 100u + number;
        position = end;
        if (*position == '\0') break;
        // Exactly one character separates the components, whatever it is.
        ++position;
    }
    return static_cast<std::int32_t>(value);
}
