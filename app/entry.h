// The tool's entry point, called by the process start (and by tests in a child process).
#pragma once

#include "platform/types.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
