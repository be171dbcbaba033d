// The tool started without its dialogs, and the values of a sample run.
#include "tools/sample_run/sample_run.h"

#include <cstdio>
#include <cstring>

#include "backends/headless/driver.h"
#include "platform/platform.h"
#include "state/device.h"
#include "state/run.h"
#include "ui/resource_script.h"

namespace {

// Brings up the tool's global state without dialogs and fills it with fixed sample values.
// StartHeadlessTool prepares the backend and libraries, while FillSampleRun overwrites the shared
// product, image, address and device globals, using SetImageVersion for both images.
void SetText(char* out, std::size_t capacity, const char* text)
{
    std::snprintf(out, capacity, "%s", text);
}

}  // namespace

void StartHeadlessTool()
{
    headless::Start();
    SetResourceScript(&TeloqResourceScript);
    AppInstance = GetModuleHandleA(nullptr);
    WSADATA socketLibrary;
    WSAStartup(0x0101, &socketLibrary);
    // The 8 is the structure's own size in bytes, two 32-bit fields, which the call requires.
    INITCOMMONCONTROLSEX controls{8, ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
}

void SetImageVersion(FirmwareImage& image, const char* version)
{
    // Clearing everything first leaves no bytes of an earlier image; the text is then cut to 35
    // characters and its NUL.
    std::memset(&image, 0, sizeof image);
    SetText(reinterpret_cast<char*>(image.header.bytes + ImageVersionOffset), ImageHeaderSize - ImageVersionOffset,
            version);
}

void FillSampleRun(const SampleRun& run)
{
    SetText(ProductDisplayName, sizeof ProductDisplayName, "Teloq-4400");
    ProductFamily = run.family;
    SetImageVersion(TargetImage, "4.1.15");
    SetImageVersion(TransitionImage, "3.1.4");
    // Both images are filled in either case; only this flag selects the starting stage.
    stageIsTarget = run.twoStage ? 0 : 1;

    std::memset(LocalAddressTable, 0, sizeof LocalAddressTable);
    std::memcpy(LocalAddressTable, SampleAddresses, sizeof SampleAddresses);
    LocalAddress = LocalAddressTable[0];
    SetText(DeviceAddressText, sizeof DeviceAddressText, "10.1.0.123");
    // The same address as the text above, first octet highest: 0A.01.00.7B is 10.1.0.123. Change
    // both together.
    DeviceAddress = 0x0A01007Bu;
    SetUpgradeFileName("");

    SetText(DeviceInfo.productName, sizeof DeviceInfo.productName, "Teloq-4400");
    SetText(DeviceInfo.macAddress, sizeof DeviceInfo.macAddress, "00:1A:2B:3C:4D:5E");
    SetText(DeviceInfo.softwareVersion, sizeof DeviceInfo.softwareVersion, run.deviceVersion);
    SetText(DeviceInfo.hardwareVersion, sizeof DeviceInfo.hardwareVersion, "2.0.1");
    SetText(DeviceInfo.serialNumber, sizeof DeviceInfo.serialNumber, "TQ44A0012345");
}
