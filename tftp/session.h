// TFTP transfer session: option acknowledgement and lock-step 512-byte DATA blocks
// (RFC 1350, RFC 2347, RFC 2349).
#pragma once

#include <cstdint>

#include "platform/platform.h"

// RunTftpSession fills one zeroed session and RunTransfer steps it; receives and sends share its
// datagram buffer, so a resend rebuilds the packet.
struct TftpSession {
    char fileName[128];
    unsigned char datagram[1024];
    std::uint32_t localAddress;
    std::uint32_t clientAddress;
    std::uint16_t localPort;
    std::uint16_t clientPort;
    SOCKET udpSocket;
    // The ACK number awaited: 0 for the option acknowledgement, then the block last sent.
    std::uint32_t ackCount;
    std::uint32_t imageSize;
    // Size / 512 + 1, so a short block always ends the transfer: 1024 bytes make 3 blocks, the
    // last empty.
    std::uint32_t blockCount;
    std::uint32_t bytesAcked;
    std::uint32_t lastBlockSize;
    // Still 0 when the option acknowledgement is ACKed, so that adds nothing to bytesAcked.
    std::uint32_t blockSize;
};

bool RunTftpSession(SOCKET udpSocket, std::uint32_t localAddress, std::uint16_t localPort, std::uint32_t clientAddress,
                    std::uint16_t clientPort, const char* fileName);
bool RunTransfer(TftpSession* session);
void SendOptionAck(SOCKET udpSocket, unsigned char* datagram, const sockaddr_in* clientSockAddr,
                   std::uint32_t imageSize);
// Overwrites datagram, which needs room for size + 4 bytes.
void SendDataBlock(SOCKET udpSocket, unsigned char* datagram, const unsigned char* data, std::uint32_t size,
                   std::uint32_t blockNumber, const sockaddr_in* clientSockAddr);
