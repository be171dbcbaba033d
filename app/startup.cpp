// Start-up: the socket library, this PC's addresses, the random seed, the common controls and the
// images; and the process-wide values that describe a run.
#include "app/startup.h"

#include <cstring>
#include <mutex>

#include "app/firmware.h"
#include "ui/failure.h"

std::uint32_t LocalAddressTable[8] = {};
std::uint32_t LocalAddress = 0;
std::uint32_t DeviceAddress = 0;
char DeviceAddressText[63] = "";
HINSTANCE AppInstance = nullptr;

namespace {

// The TFTP file name: written by the main thread (address dialog, second stage), read by the
// listener thread at each read request; the lock makes each read see a whole name.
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

void ReadLocalAddresses()
{
    char hostName[128] = "";
    hostent* host = nullptr;
    if (ws::gethostname(hostName, sizeof hostName) == 0) {
        host = ws::gethostbyname(hostName);
    }
    std::memset(LocalAddressTable, 0, sizeof LocalAddressTable);
    if (host != nullptr) {
        for (int i = 0; i < 8 && host->h_addr_list[i] != nullptr; ++i) {
            std::uint32_t networkOrder;
            std::memcpy(&networkOrder, host->h_addr_list[i], sizeof networkOrder);
            LocalAddressTable[i] = ntohl(networkOrder);
            Trace("Client IP = %x\n", LocalAddressTable[i]);
        }
    }
    LocalAddress = LocalAddressTable[0];
}

void StartUp()
{
    WSADATA socketLibrary;
    if (WSAStartup(0x0101, &socketLibrary) != 0) {
        ReportFailure(WinsockInitFailure);
        ExitProcess(0);
    }
    ReadLocalAddresses();
    crt::srand(timeGetTime());
    INITCOMMONCONTROLSEX controls{8, ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    LoadFirmwareImages();
}
