// Settle and verify: the fixed wait while the device writes and restarts, then the version check.
#pragma once

#include <cstdint>

void SettleAndVerify(std::uint32_t localAddress, std::uint32_t clientAddress, bool complete);
