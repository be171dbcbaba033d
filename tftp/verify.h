// Settle and verify: the fixed wait while the device writes and restarts, then the version check.
#pragma once

#include <cstdint>

// The settling wait: SettlingTicks ticks of SettlingTickMs each (30 s) while the device writes the
// image and restarts, shown on the Uploading dialog's bar.
inline constexpr std::uint32_t SettlingTicks = 937;
inline constexpr int SettlingTickMs = 32;

// The verification asks DeviceAddress; clientAddress, the read request's sender, is only traced.
void SettleAndVerify(std::uint32_t localAddress, std::uint32_t clientAddress, bool complete);
