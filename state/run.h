// The run's process-wide values: who the PC and the device are, the file name the device fetches,
// the upgrade request in flight and the dialogs the listener thread owns.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

// Set by the entry point before the first dialog; read by every dialog call.
extern HINSTANCE AppInstance;
// Written by StartUp and by the address dialog on the main thread before any other thread exists;
// read by every thread afterwards.
extern std::uint32_t LocalAddressTable[8];  // this PC's IPv4 addresses, host order; 0 ends the list
extern std::uint32_t LocalAddress;          // the chosen PC address; 0 = any local address
extern std::uint32_t DeviceAddress;         // the typed device address; 0 = none
extern char DeviceAddressText[63];          // the typed address text, at most 62 characters

// The TFTP file name. Written by the address dialog (main thread) and once more by the upgrade
// launch before a second stage; read by the listener thread at every read request. Access goes
// through the two functions, which publish the name race-free.
void SetUpgradeFileName(const char* name);
void GetUpgradeFileName(char* out, int capacity);  // at most capacity - 1 characters and a NUL

// True while the main thread's upgrade request is in flight. Written by the main thread around
// each upgrade request; read by the listener thread, which starts the verification request only
// when it is false, so that the two never share the request buffers at the same time.
extern std::atomic<bool> upgradeRequestRunning;

// The Waiting dialog: created and destroyed by the listener thread; read by the process end.
extern HWND WaitingDialog;
// The Uploading dialog: created by the transfer on the listener thread, destroyed after the
// verification on the same thread.
extern HWND UploadingDialog;
