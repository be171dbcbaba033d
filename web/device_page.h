// The five identity values read from the device's administration page.
#pragma once

struct DeviceInfo {
    char productName[128];
    char macAddress[128];
    char softwareVersion[128];
    char hardwareVersion[128];
    char serialNumber[128];
};

// Written only by UpdateDeviceInfo on the worker of the request in flight; read by the requesting
// thread after that worker has ended.
extern DeviceInfo DeviceInfo;

char* ExtractLabeledValue(const char* page, const char* label, char* out, int limit);
void UpdateDeviceInfo(const char* reply);
