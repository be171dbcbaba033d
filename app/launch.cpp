// Upgrade launch: starts the TFTP listener, tells the device where to fetch the image, then waits;
// in a two-stage package it sends the second request once the transition image has been served.
#include "app/launch.h"

#include "app/firmware.h"
#include "app/startup.h"
#include "tftp/listener.h"
#include "web/request.h"

namespace {

constexpr int FileNameCapacity = 128;

// Sends "/admin/upgrade?tftp://A.B.C.D:PORT/NAME" for the current UpgradeFileName; the answer does
// not matter, the listener waits for the read request whatever the device says.
void SendUpgradeRequest(std::uint16_t port)
{
    // With no address of its own chosen, the request names the interface that reaches the device:
    // 0.0.0.0 would send the device nowhere.
    std::uint32_t announced = LocalAddress != 0 ? LocalAddress : LocalAddressToward(DeviceAddress);
    char fileName[FileNameCapacity];
    GetUpgradeFileName(fileName, sizeof fileName);
    char path[256];
    wsprintfA(path, "/admin/upgrade?tftp://%u.%u.%u.%u:%u%s", (announced >> 24) & 0xff, (announced >> 16) & 0xff,
              (announced >> 8) & 0xff, announced & 0xff, static_cast<unsigned>(port), fileName);
    upgradeRequestRunning.store(true);
    RunDeviceRequest(DeviceRequest{AppInstance, LocalAddress, DeviceLocalPortBase, DeviceAddress, DeviceWebPort, path,
                                   PageBuffer, PageCapacity});
    upgradeRequestRunning.store(false);
}

[[noreturn]] void SleepForever()
{
    for (;;) {
        Sleep(10);
    }
}

}  // namespace

void LaunchUpgrade()
{
    std::uint16_t port = StartTftpListener(LocalAddress);
    SendUpgradeRequest(port);
    if (ServingTarget()) {
        SleepForever();
    }
    while (!ServingTarget()) {
        Sleep(10);
    }
    char fileName[FileNameCapacity];
    wsprintfA(fileName, "/teloq%x.bi1", static_cast<unsigned>(crt::rand() & 0xffff));
    SetUpgradeFileName(fileName);
    SendUpgradeRequest(port);
    SleepForever();
}
