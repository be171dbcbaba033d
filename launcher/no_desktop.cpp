// A build without the desktop backend (TELOQ_DESKTOP off): no display can be opened, so the
// choice falls back to the terminal.
#include "backends/desktop/start.h"

Backend* StartDesktopBackend()
{
    return nullptr;
}
