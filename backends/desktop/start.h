// The start of the desktop backend.
#pragma once

#include "platform/backend.h"

// The desktop backend (GTK 4 windows); null when the display cannot be opened, or in a build
// without the desktop backend (TELOQ_DESKTOP off).
Backend* StartDesktopBackend();
