// A small Win32 program that works the tool's dialogs from outside, as a second process in the same
// Wine prefix: it finds a top-level window by its caption, reads a control's text or presses a
// button. Usage:
//   teloq-dialog-driver caption CAPTION            prints the caption of the first window whose
//                                                  caption contains CAPTION (status 1 if none)
//   teloq-dialog-driver text CAPTION ID            prints the text of control ID (as UTF-8)
//   teloq-dialog-driver click CAPTION ID           presses button ID (BM_CLICK)
//   teloq-dialog-driver set-address CAPTION ID A.B.C.D   sets an IP address control
//   teloq-dialog-driver set-text CAPTION ID TEXT   sets the text of control ID
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Search {
    const char* part;
    HWND found;
};

BOOL CALLBACK Look(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    char caption[512] = "";
    GetWindowTextA(window, caption, sizeof caption);
    if (IsWindowVisible(window) && std::strstr(caption, search->part) != nullptr) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindByCaption(const char* part)
{
    Search search{part, nullptr};
    EnumWindows(Look, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: teloq-dialog-driver caption|text|click|set-address|set-text CAPTION [ID [VALUE]]\n");
        return 2;
    }
    HWND dialog = FindByCaption(argv[2]);
    if (dialog == nullptr) {
        std::fprintf(stderr, "no window with \"%s\" in its caption\n", argv[2]);
        return 1;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "caption") == 0) {
        char caption[512] = "";
        GetWindowTextA(dialog, caption, sizeof caption);
        std::printf("%s\n", caption);
        return 0;
    }
    if (argc < 4) return 2;
    int id = std::atoi(argv[3]);
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) {
        std::fprintf(stderr, "no control %d in \"%s\"\n", id, argv[2]);
        return 1;
    }
    if (std::strcmp(command, "text") == 0) {
        wchar_t wide[4096] = L"";
        SendMessageW(control, WM_GETTEXT, sizeof wide / sizeof wide[0], reinterpret_cast<LPARAM>(wide));
        char text[4 * 4096] = "";
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
        std::printf("%s\n", text);
    } else if (std::strcmp(command, "click") == 0) {
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
    } else if (std::strcmp(command, "set-address") == 0 && argc == 5) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (std::sscanf(argv[4], "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return 2;
        SendMessageA(control, IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(a, b, c, d)));
    } else if (std::strcmp(command, "set-text") == 0 && argc == 5) {
        SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4]));
    } else {
        return 2;
    }
    return 0;
}
