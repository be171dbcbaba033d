// The process start: installs the resource script, picks the user-interface backend and runs the
// entry point with the instance handle.
#pragma once

#include "platform/resources.h"
#include "platform/types.h"

using EntryPoint = int(WINAPI*)(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

// The terminal backend when standard input and output are a terminal, else the headless one.
int PlatformMain(int argc, char** argv, const ResourceScript* script, EntryPoint entry);
