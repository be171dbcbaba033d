// The device's administration page: its labelled values into DeviceInfo.
#pragma once

#include "state/device.h"

char* ExtractLabeledValue(const char* page, const char* label, char* out, int limit);
void UpdateDeviceInfo(const char* reply);
