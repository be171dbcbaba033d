// The start of the terminal backend.
#pragma once

#include "platform/backend.h"

// The terminal backend; null when the terminal cannot be set up.
Backend* StartTerminalBackend();
