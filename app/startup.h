// Start-up: the socket library, this PC's addresses, the random seed, the controls, the images.
#pragma once

#include "state/run.h"

// Steps 2 to 4 of StartUp: this PC's host name and lookup into LocalAddressTable (first 8, each
// traced as "Client IP = %x\n"), and LocalAddress = the first entry.
void ReadLocalAddresses();
// Socket library, address list, random seed, common controls, images; ends the process on failure.
void StartUp();
