// Device query sequence: warning, address, device identity, stage decision, confirmation.
#pragma once

#include <cstdint>

void RunDeviceQuery();
// Up to three components read with the platform's strtoul, combined as value * 100 + number with
// 32-bit wrap-around.
std::int32_t VersionValue(const char* text);
