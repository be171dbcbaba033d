// The run's process-wide values and the guarded access to the TFTP file name.
#include "state/run.h"

#include <cstring>
#include <mutex>

HINSTANCE AppInstance = nullptr;
std::uint32_t LocalAddressTable[8] = {};
std::uint32_t LocalAddress = 0;
std::uint32_t DeviceAddress = 0;
char DeviceAddressText[63] = "";
std::atomic<bool> upgradeRequestRunning{false};
HWND WaitingDialog = nullptr;
HWND UploadingDialog = nullptr;

namespace {

// The lock makes each read of the name see a whole name.
std::mutex upgradeFileNameLock;
char UpgradeFileName[128] = "";

}  // namespace

void SetUpgradeFileName(const char* name)
{
    std::lock_guard<std::mutex> guard(upgradeFileNameLock);
    std::strncpy(UpgradeFileName, name, sizeof UpgradeFileName - 1);
    UpgradeFileName[sizeof UpgradeFileName - 1] = '\0';
}

void GetUpgradeFileName(char* out, int capacity)
{
    if (capacity <= 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(upgradeFileNameLock);
    std::size_t length = std::strlen(UpgradeFileName);
    if (length > static_cast<std::size_t>(capacity - 1)) {
        length = static_cast<std::size_t>(capacity - 1);
    }
    std::memcpy(out, UpgradeFileName, length);
    out[length] = '\0';
}
