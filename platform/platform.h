// The platform the system is written for: everything the system's code calls.
#pragma once

#ifdef _WIN32
// On Windows the platform's own headers (mingw-w64) stand here, with the package and the resource
// table the system shares with Linux.
#include "platform/resources.h"
#include "win32/platform.h"
#else
#include "platform/crt.h"
#include "platform/resources.h"
#include "platform/sockets.h"
#include "platform/system.h"
#include "platform/types.h"
#include "platform/window.h"

#endif
