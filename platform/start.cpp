// The process start: the resource script, the user-interface backend, then the entry point.
#include "platform/start.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/backend.h"
#include "platform/system.h"
#include "platform/window.h"

int PlatformMain(int argc, char** argv, const ResourceScript* script, EntryPoint entry)
{
    SetResourceScript(script);
    Backend* backend = nullptr;
    if (isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0) {
        backend = StartTerminalBackend();
    }
    if (backend == nullptr) {
        // Nobody can see a dialog: say so, report failures on standard error, and end with 0 at
        // the first dialog that would wait for a user.
        std::fprintf(stderr, "teloq-upgrade needs a terminal: run it in a terminal window, with standard input and "
                             "output on the terminal and TERM naming its type.\n");
        backend = HeadlessBackend(false);
    }
    SelectBackend(backend);
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }
    int result = entry(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWNORMAL);
    ExitProcess(static_cast<UINT>(result));
}
