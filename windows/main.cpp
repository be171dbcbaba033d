// The Windows tool's front door: a console program, so that cmd.exe and PowerShell wait for it and
// see its output and exit status; started from Explorer it lets go of the console Windows made for it
// before the first dialog.
#include "app/entry.h"

namespace {

// A console of our own (no other process attached: a double-click) is closed; a shell's stays.
void ReleaseOwnConsole()
{
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) == 1) {
        FreeConsole();
    }
}

}  // namespace

int main()
{
    ReleaseOwnConsole();
    return WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL);
}
