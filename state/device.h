// What the tool knows of the device: its Digest challenge and credentials, its identity values,
// and the buffer every request to it is composed and received in.
#pragma once

#include <cstdint>

struct DigestState {
    std::uint32_t nonceCount;
    char previousNonce[128];
    char nonce[128];
    char cnonce[128];
    char userName[128];
    char password[128];
    char realm[128];
    char qop[16];
    char algorithm[16];
    char uri[128];
    char opaque[128];
};

// Written by the request worker (challenges, nonceCount) and by the password dialog (userName,
// password) on the requesting thread, never at the same time: at most one request is in flight and
// the requesting thread touches it only while no worker exists.
extern DigestState DigestState;

// The five identity values read from the device's administration page.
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

constexpr int PageBufferSize = 131072;
// The request is composed and the reply received here; only the worker in flight touches it.
extern char PageBuffer[PageBufferSize];
// What every request of the tool uses: one byte of PageBuffer stays free for the NUL behind the reply.
constexpr std::int32_t PageCapacity = PageBufferSize - 1;
