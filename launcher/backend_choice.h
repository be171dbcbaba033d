// The choice of the user-interface backend at the process start.
#pragma once

#include "platform/backend.h"

// The backend the process start uses: a terminal on standard input (and output) gives the terminal,
// no terminal and a display ($WAYLAND_DISPLAY or $DISPLAY) the desktop; TELOQ_UI=terminal|desktop
// says which to try first. Null when neither can be set up.
Backend* ChooseBackend();
