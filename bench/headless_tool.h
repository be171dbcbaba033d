// The tool's start-up without its dialogs: the headless backend, the tool's resources, sockets and
// common controls, as the bench server and the TFTP fuzzers need them.
#pragma once

#include "app/startup.h"
#include "platform/headless/driver.h"
#include "platform/platform.h"
#include "ui/resource_script.h"

inline void StartHeadlessTool()
{
    headless::Start();
    SetResourceScript(&TeloqResourceScript);
    AppInstance = GetModuleHandleA(nullptr);
    WSADATA socketLibrary;
    WSAStartup(0x0101, &socketLibrary);
    INITCOMMONCONTROLSEX controls{8, ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
}
