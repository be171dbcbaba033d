// A small program for the terminal test: a modal dialog on the main thread, a modeless one pumped
// by a second thread, and the end of the process from a worker while the main thread is blocked.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "launcher/start.h"
#include "platform/platform.h"

namespace {

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
constexpr DWORD frame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

const DialogItemTemplate entryItems[] = {
    {0xFFFF, "STATIC", "Name", child | SS_RIGHT | WS_GROUP, 6, 11, 40, 8},
    {100, "EDIT", "", child | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 52, 8, 110, 14},
    {0xFFFF, "STATIC", "Secret", child | SS_RIGHT | WS_GROUP, 6, 29, 40, 8},
    {101, "EDIT", "", child | ES_AUTOHSCROLL | ES_PASSWORD | WS_BORDER | WS_TABSTOP, 52, 26, 110, 14},
    {1, "BUTTON", "OK", child | BS_DEFPUSHBUTTON | WS_TABSTOP, 30, 56, 50, 14},
    {2, "BUTTON", "Cancel", child | BS_PUSHBUTTON | WS_TABSTOP, 100, 56, 50, 14},
};

const DialogItemTemplate progressItems[] = {
    {1010, "msctls_progress32", "Progress1", child | WS_BORDER, 22, 10, 141, 8},
    {3, "BUTTON", "Box", child | BS_PUSHBUTTON | WS_TABSTOP, 10, 24, 50, 14},
    {2, "BUTTON", "Cancel", child | BS_PUSHBUTTON | WS_TABSTOP, 65, 24, 50, 14},
};

const DialogTemplate dialogs[] = {
    {950, 1033, frame, 0, 0, 0, 186, 80, "Terminal test", 8, "MS Sans Serif", entryItems, 6},
    {951, 1033, frame, 0, 0, 0, 186, 40, "Second thread", 8, "MS Sans Serif", progressItems, 3},
};

const ResourceScript script = {dialogs, 2, nullptr, 0};

// Written by the modal dialog's procedure on the main thread, read by the main thread after it.
char typedName[64];
// Set by the second thread once its dialog is up; read by the main thread.
std::atomic<bool> secondUp{false};

INT_PTR CALLBACK EntryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        SetWindowPos(dialog, HWND_TOP, 30, 14, 0, 0, SWP_NOSIZE);
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        GetDlgItemTextA(dialog, 100, typedName, sizeof typedName);
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// Its Box button raises a task-modal box over it, on the second thread.
INT_PTR CALLBACK ProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && LOWORD(wParam) == 3) {
        MessageBoxA(dialog, "Only this thread waits", "Second box", MB_OK | MB_TASKMODAL);
        return TRUE;
    }
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

DWORD WINAPI SecondThread(LPVOID)
{
    HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(951), nullptr, ProgressProc, 0);
    SetWindowPos(dialog, HWND_TOP, 2, 1, 0, 0, SWP_NOSIZE);
    ShowWindow(dialog, SW_SHOWNORMAL);
    SendDlgItemMessageA(dialog, 1010, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendDlgItemMessageA(dialog, 1010, PBM_SETPOS, 40, 0);
    secondUp = true;
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, dialog, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(1);
    }
}

DWORD WINAPI EndFromWorker(LPVOID)
{
    Sleep(300);
    ExitProcess(0);
}

int WINAPI DemoMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    CreateThread(nullptr, 0, SecondThread, nullptr, 0, nullptr);
    while (!secondUp) {
        Sleep(1);
    }
    INT_PTR result = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(950), nullptr, EntryProc, 0);
    if (FILE* out = std::fopen(commandLine, "w")) {
        std::fprintf(out, "result=%d name=%s\n", static_cast<int>(result), typedName);
        std::fclose(out);
    }
    // The end comes from another thread while this one is blocked in a socket call for good.
    CreateThread(nullptr, 0, EndFromWorker, nullptr, 0, nullptr);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0) {
        char byte;
        (void)::recv(pair[0], &byte, 1, 0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return PlatformMain(argc, argv, &script, DemoMain);
}
