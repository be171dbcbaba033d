// Device query sequence: warning, address, device identity, stage decision, confirmation.
#pragma once

#include <cstdint>

void RunDeviceQuery();
// Two-stage package only: sets stageIsTarget to 1 when the device's software version makes the
// transition image unnecessary (a value not below the transition image's, and no "(NT" in it).
void DecideStages();
// Whether a device running softwareVersion needs the transition image first: "(NT" in it, or a
// value below the transition image's.
bool NeedsTransition(const char* softwareVersion, const char* transitionVersion);
// Up to three components read with the platform's strtoul, combined as value * 100 + number with
// 32-bit wrap-around.
std::int32_t VersionValue(const char* text);
