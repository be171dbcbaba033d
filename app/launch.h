// Upgrade launch: starts the TFTP listener, tells the device where to fetch the image, then waits.
#pragma once

[[noreturn]] void LaunchUpgrade();
