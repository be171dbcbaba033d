// The device's administration page: its labelled values into DeviceInfo.
#pragma once

#include "state/device.h"

char* ExtractLabeledValue(const char* page, const char* label, char* out, int limit);
// The five labelled values of a reply into the given record; a label the reply lacks leaves its
// field. Returns how many of the five the reply carries.
int ReadDeviceValues(const char* reply, struct DeviceInfo* values);
void UpdateDeviceInfo(const char* reply);
