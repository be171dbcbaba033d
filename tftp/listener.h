// TFTP listener: waits behind the Waiting dialog for the device's read request of the announced file.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct TftpListener {
    std::uint32_t localAddress;
    std::uint16_t port;
    SOCKET udpSocket;
    unsigned char receiveBuffer[1024];
};

extern const char WaitingText[];

// The UDP ports the listener tries in turn: 69 to 168.
inline constexpr std::uint16_t FirstTftpPort = 69;
inline constexpr int TftpPortCount = 100;

// The trace line naming the peer a read request is served to, written before the Uploading dialog
// opens (the unattended mode logs the peer from it): its address and port in host order.
inline constexpr char ServingTraceFormat[] = "TFTP serving %x:%u\n";

// Binds the first free UDP port from 69 to 168 and starts the listener thread; returns the port.
std::uint16_t StartTftpListener(std::uint32_t localAddress);
DWORD WINAPI ListenerThread(LPVOID listener);
