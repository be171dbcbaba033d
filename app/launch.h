// Upgrade launch: starts the TFTP listener, tells the device where to fetch the image, then waits.
#pragma once

#include <atomic>

[[noreturn]] void LaunchUpgrade();

// True while the main thread's upgrade request is in flight. Written by the main thread around
// each upgrade request; read by the listener thread, which starts the verification request only
// when it is false, so that the two never share the request buffers at the same time.
extern std::atomic<bool> upgradeRequestRunning;
