// The tool's entry point, called by the process start (and by tests in a child process).
#pragma once

#include "platform/types.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

// A function of WinMain's shape: what the process start and the unattended mode run.
using EntryPoint = int(WINAPI*)(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
