// The console's stop requests as the platform hands them to a program: Ctrl-C, and the window or
// session closing (SIGINT, SIGTERM and SIGHUP here), each given to the handlers on a thread of
// their own; and whether a standard stream is a terminal.
#pragma once

#ifdef _WIN32
// The platform's own: SetConsoleCtrlHandler, and the C runtime's _isatty and _fileno.
#include <io.h>

#include "win32/platform.h"
#else
#include <signal.h>

#include <cstdio>

#include "platform/types.h"

#define CTRL_C_EVENT 0
#define CTRL_CLOSE_EVENT 2

using PHANDLER_ROUTINE = BOOL(WINAPI*)(DWORD controlType);

// Adds (add non-zero) or removes a handler; the last added is called first, and one returning
// non-zero ends the search. When none takes a request, the process ends. The first handler added
// blocks the stop signals in the calling thread and every thread it starts from then on, so the
// program calls this before it starts threads of its own. Non-zero on success.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and every thread it starts from now
// on), so that a thread of its own or a signalfd takes them; returns that set.
sigset_t BlockStopSignals();

// The C runtime's: non-zero when the descriptor is a terminal; the descriptor of a stream.
int _isatty(int descriptor);
int _fileno(std::FILE* stream);
#endif
