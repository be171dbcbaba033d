// The floor of the Waiting dialog's loop on Windows: the calls the tool makes in each 10 ms round,
// in a program of a few lines, each part switched on by a letter, so that the bench can say what
// each part costs under Wine and what is left of a round without it.
//
//   wait_floor.exe PARTS SECONDS   prints "rounds=1234 parts=rwpm"
//
// PARTS: r an empty non-blocking recvfrom; w the 10 ms wait for the socket with select (what
// WaitForSocket does); e the same wait on an event instead (WSAEventSelect once, then
// WaitForSingleObject); p the progress bar's next step (PBM_SETPOS on a visible bar of the Waiting
// dialog's size and range); j with p, only the steps that move the bar by a pixel; m the window's
// messages (PeekMessage, TranslateMessage, DispatchMessage until none is left). Without w or e the
// round pauses with Sleep(10).
#include <winsock2.h>

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const char* parts = argc > 1 ? argv[1] : "rwpm";
    double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    auto has = [parts](char part) { return std::strchr(parts, part) != nullptr; };

    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address);
    unsigned long nonBlocking = 1;
    ioctlsocket(udp, FIONBIO, &nonBlocking);
    WSAEVENT readable = WSACreateEvent();
    if (has('e')) {
        WSAEventSelect(udp, readable, FD_READ);
    }

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // The Waiting dialog is 405 x 229 pixels under Wine's default font; its bar 287 x 23.
    constexpr int Steps = 1000;
    HWND window = CreateWindowExA(0, "STATIC", "Waiting floor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 405, 229,
                                  nullptr, nullptr, nullptr, nullptr);
    HWND bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE | WS_BORDER, 57, 154, 287, 23, window,
                               nullptr, nullptr, nullptr);
    SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, Steps));
    RECT client;
    GetClientRect(bar, &client);

    unsigned char buffer[1024];
    long rounds = 0;
    int progress = 0;
    int shownWidth = 0;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < static_cast<DWORD>(seconds * 1000)) {
        if (has('r')) {
            sockaddr_in sender{};
            int senderLength = sizeof sender;
            recvfrom(udp, reinterpret_cast<char*>(buffer), sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender),
                     &senderLength);
        }
        if (has('w')) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(udp, &set);
            timeval limit{0, 10000};
            select(0, &set, nullptr, nullptr, &limit);
        } else if (has('e')) {
            if (WaitForSingleObject(readable, 10) == WAIT_OBJECT_0) {
                WSANETWORKEVENTS events;
                WSAEnumNetworkEvents(udp, readable, &events);
            }
        } else {
            Sleep(10);
        }
        if (has('p')) {
            progress = (progress + 1) % Steps;
            int width = progress * client.right / Steps;
            if (!has('j') || width != shownWidth) {
                SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(progress), 0);
            }
            shownWidth = width;
        }
        if (has('m')) {
            MSG message;
            while (PeekMessageA(&message, window, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
        ++rounds;
    }
    std::printf("rounds=%ld parts=%s\n", rounds, parts);
    return 0;
}
