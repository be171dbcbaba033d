// The choice of the user-interface backend at the process start: terminal, desktop, or none.
#include "launcher/backend_choice.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "backends/desktop/start.h"
#include "backends/terminal/start.h"

namespace {

bool InTerminal()
{
    return isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
}

bool HaveDisplay()
{
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace

Backend* ChooseBackend()
{
    const char* asked = std::getenv("TELOQ_UI");
    std::string choice = asked != nullptr ? asked : "";
    bool desktopFirst = choice == "desktop" || (choice != "terminal" && !InTerminal());
    if (desktopFirst && HaveDisplay()) {
        if (Backend* desktop = StartDesktopBackend()) {
            return desktop;
        }
    }
    // As without a display: the terminal when there is one, else nothing.
    if (InTerminal()) {
        return StartTerminalBackend();
    }
    return nullptr;
}
