// Device request runner: one HTTP/1.1 GET per connection on a worker thread behind the Connecting dialog.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "state/address.h"
#include "state/device.h"
#include "web/digest.h"

struct DeviceRequest {
    HINSTANCE instance;
    std::uint32_t localAddress;
    std::uint16_t localPortBase;
    std::uint32_t deviceAddress;
    std::uint16_t devicePort;
    const char* requestPath;
    char* replyBuffer;
    std::int32_t replyCapacity;
};

constexpr std::uint16_t DeviceLocalPortBase = 23456;
constexpr std::uint16_t DeviceWebPort = 80;

std::int32_t RunDeviceRequest(DeviceRequest request);
DWORD WINAPI RequestThread(LPVOID request);
std::int32_t PerformDeviceRequest(std::uint32_t localAddress, std::uint16_t localPortBase, std::uint32_t deviceAddress,
                                  std::uint16_t devicePort, const char* requestPath, char* replyBuffer,
                                  std::int32_t replyCapacity);
// Writes the request as it goes out into out: the GET line, the Host line and, when the state holds
// a password, the Authorization line (the nonce count goes up first); returns its length. out needs
// room for the path, the address and AuthorizationLineMax bytes more.
std::int32_t ComposeDeviceRequest(const char* requestPath, std::uint32_t deviceAddress, struct DigestState* state,
                                  char* out);
// The connected socket, or INVALID_SOCKET when the connection failed.
SOCKET OpenDeviceConnection(std::uint32_t localAddress, std::uint16_t localPortBase, std::uint32_t deviceAddress,
                            std::uint16_t devicePort);
std::int32_t ClassifyResponse(const char* reply, struct DigestState* state);
