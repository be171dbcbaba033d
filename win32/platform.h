// The platform on Windows: mingw-w64's headers of the real API, and the few names the system calls
// beyond it, each given by the platform's own function or by the least code that behaves the same
// (win32/extras.cpp; the firmware resources in windows/). Included through platform/platform.h and its siblings when
// _WIN32 is defined.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Windows XP's API level and later: the IP address control, getaddrinfo.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif

// Winsock first: <windows.h> would otherwise bring in the old winsock.h; the others need <windows.h>.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <windows.h>

#include <commctrl.h>
#include <mmsystem.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// The C runtime's own functions: msvcrt's rand is the platform's 15-bit sequence and its unsigned
// long is 32 bits wide, so the stand-in's namespace only names them.
namespace crt {
using ::atoi;
using ::rand;
using ::srand;
using ::strtoul;
}  // namespace crt

// Winsock's own bind, host lookup and host name: Windows has no privileged ports, so the bind needs
// no helper.
namespace ws {
using ::bind;
using ::gethostbyname;
using ::gethostname;
}  // namespace ws

// Waits up to the given milliseconds for a datagram (or a connection, or an error) on the socket:
// 1 when there is one to receive, 0 when the time ran out, SOCKET_ERROR on a failure. When
// waitedMicroseconds is given, it receives how long the call actually waited.
int WaitForSocket(SOCKET s, DWORD milliseconds, DWORD* waitedMicroseconds = nullptr);

// The address (host order) of this PC's interface that the routing table uses to reach the given
// address (host order); 0 when there is no route.
std::uint32_t LocalAddressToward(std::uint32_t remoteAddress);

// An IPv4 address of an interface that is up and the length of its network prefix, as
// platform/host_addresses.h gives it on Linux.
struct HostSubnet {
    std::uint32_t address;  // host order
    int prefixLength;       // 0 to 32
};

// Every IPv4 address of the adapters that are up, with its on-link prefix, in the adapters' order
// (GetAdaptersAddresses; win32/interfaces.cpp).
std::vector<HostSubnet> LocalSubnets();

// Diagnostic trace point: written to the debugger's output (OutputDebugStringA), and to the sink of
// platform/testing.h when one is set.
void Trace(const char* format, ...);

// Receives every trace line when set: the declaration platform/testing.h gives both platforms.
using TraceSink = void (*)(const char* text);
void SetTraceSink(TraceSink sink);

// The process's end, as on Linux: ExitProcess runs the exit-code source and the end hooks first
// (platform/process.cpp, as on Linux; declared for both platforms in platform/process_end.h).
void AddProcessEndHook(void (*hook)());
void SetExitCodeSource(unsigned int (*source)(unsigned int requested));
[[noreturn]] void TeloqExitProcess(UINT exitCode);
#ifndef TELOQ_PLATFORM_PROCESS_END
#define ExitProcess TeloqExitProcess
#endif

// The firmware images of type "TELOQ_FIRMWARE" live in the package appended to the executable, not
// in its resource section: these three calls serve them from there (windows/resources.cpp) and pass
// every other resource to the platform's own functions. LockResource is the platform's: it gives
// back the pointer LoadResource returned.
HRSRC TeloqFindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL TeloqLoadResource(HMODULE module, HRSRC resource);
DWORD TeloqSizeofResource(HMODULE module, HRSRC resource);
#ifndef TELOQ_PLATFORM_RESOURCES
#define FindResourceA TeloqFindResourceA
#define LoadResource TeloqLoadResource
#define SizeofResource TeloqSizeofResource
#endif

// Text set on a window or a control may come from a device: it passes the display rule
// (platform/display_text.h: valid UTF-8 kept, control characters and the characters that reorder or
// hide text shown as U+FFFD; CR LF still breaks lines) and goes in as UTF-16, so that Windows shows
// UTF-8 as its characters, as the Linux tool does (windows/text.cpp).
BOOL TeloqSetDlgItemTextA(HWND dialog, int id, LPCSTR text);
BOOL TeloqSetWindowTextA(HWND window, LPCSTR text);
#ifndef TELOQ_PLATFORM_TEXT
#define SetDlgItemTextA TeloqSetDlgItemTextA
#define SetWindowTextA TeloqSetWindowTextA
#endif
