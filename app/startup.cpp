// Start-up: the socket library, this PC's addresses, the random seed, the common controls and the
// images.
#include "app/startup.h"

#include <cstring>

#include "app/firmware.h"
#include "ui/failure.h"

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
        ReportFailureAndExit(WinsockInitFailure);
    }
    ReadLocalAddresses();
    crt::srand(timeGetTime());
    INITCOMMONCONTROLSEX controls{8, ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    LoadFirmwareImages();
}
