// Settle and verify: the fixed wait while the device writes and restarts, then the version check.
#pragma once

#include <cstdint>

// The verification asks DeviceAddress; clientAddress, the read request's sender, is only traced.
void SettleAndVerify(std::uint32_t localAddress, std::uint32_t clientAddress, bool complete);
