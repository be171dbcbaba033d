// Start-up and the process-wide values that describe a run.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Written by StartUp and by the address dialog on the main thread before any other thread exists;
// read by every thread afterwards.
extern std::uint32_t LocalAddressTable[8];  // this PC's IPv4 addresses, host order; 0 ends the list
extern std::uint32_t LocalAddress;          // the chosen PC address; 0 = any local address
extern std::uint32_t DeviceAddress;         // the typed device address; 0 = none
extern char DeviceAddressText[63];          // the typed address text, at most 62 characters
// Written by the address dialog (main thread) and once more by the upgrade launch before a second
// stage; read by the listener thread at every read request. Access goes through the two functions
// below, which publish the name race-free.
void SetUpgradeFileName(const char* name);
void GetUpgradeFileName(char* out, int capacity);  // at most capacity - 1 characters and a NUL
extern HINSTANCE AppInstance;               // set by the entry point, read by every dialog call

// Steps 2 to 4 of StartUp: this PC's host name and lookup into LocalAddressTable (first 8, each
// traced as "Client IP = %x\n"), and LocalAddress = the first entry.
void ReadLocalAddresses();
// Socket library, address list, random seed, common controls, images; ends the process on failure.
void StartUp();
