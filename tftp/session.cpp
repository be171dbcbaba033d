// TFTP transfer session: option acknowledgement, lock-step 512-byte DATA blocks, retransmission
// (RFC 1350, RFC 2347, RFC 2349).
#include "tftp/session.h"

#include <cstdlib>
#include <cstring>

#include "state/address.h"
#include "state/images.h"
#include "state/run.h"
#include "tftp/captions.h"
#include "tftp/wire.h"
#include "ui/dialogs.h"
#include "ui/failure.h"
#include "ui/message_pump.h"
#include "ui/resource_ids.h"
#include "web/request.h"

namespace {

constexpr std::uint32_t BlockBytes = 512;
constexpr int DatagramCapacity = 1024;

// A silent period is FirstSilentPeriod idle polls without an accepted ACK; each further one in a row
// lasts twice as long as the one before, up to LongestSilentPeriod, so that a client waiting for
// its own retransmission timer (5 s, as our option acknowledgement announces) is still heard.
// After SilentPeriodLimit silent periods in a row (about 45 s) the transfer is incomplete.
constexpr int FirstSilentPeriod = 100;
constexpr int LongestSilentPeriod = 6400;
constexpr int StraysPerIdlePoll = 1000;
constexpr int SilentPeriodLimit = 12;

enum class Received { nothing, acceptedAck, duplicateAck, stray };

// What a receive brought: nothing (no datagram, an empty one or an error), the ACK the session
// waits for, the ACK of another block, or a datagram that is not part of the transfer.
Received ClassifyDatagram(const TftpSession* session, long received, const sockaddr_in* sender)
{
    if (received <= 0) {
        return Received::nothing;
    }
    std::uint32_t senderAddress = 0;
    std::uint16_t senderPort = 0;
    ReadSocketAddress(sender, &senderAddress, &senderPort);
    if (senderAddress != session->clientAddress || senderPort != session->clientPort) {
        Trace("Unknown source request in session: %x:%u", senderAddress, senderPort);
        return Received::stray;
    }
    // An ERROR, a repeated read request, a datagram too short to be an ACK: not part of the transfer.
    if (received < 4 || GetU16BE(session->datagram) != OpcodeAck) {
        return Received::stray;
    }
    return GetU16BE(session->datagram + 2) == session->ackCount ? Received::acceptedAck : Received::duplicateAck;
}

}  // namespace

// The option acknowledgement for a 753,558-byte image, 25 bytes:
//   00 06 't' 's' 'i' 'z' 'e' 00 '7' '5' '3' '5' '5' '8' 00 't' 'i' 'm' 'e' 'o' 'u' 't' 00 '5' 00
void SendOptionAck(SOCKET udpSocket, unsigned char* datagram, const sockaddr_in* clientSockAddr,
                   std::uint32_t imageSize)
{
    PutU16BE(datagram, OpcodeOptionAck);
    int length = 2;
    std::memcpy(datagram + length, "tsize", 6);
    length += 6;
    length += wsprintfA(reinterpret_cast<char*>(datagram + length), "%u", imageSize) + 1;
    std::memcpy(datagram + length, "timeout", 8);
    length += 8;
    std::memcpy(datagram + length, "5", 2);
    length += 2;
    // A failed send is a lost datagram: the retransmission covers it.
    sendto(udpSocket, reinterpret_cast<const char*>(datagram), static_cast<std::size_t>(length), 0,
           reinterpret_cast<const sockaddr*>(clientSockAddr), sizeof(sockaddr_in));
}

// A DATA block: 00 03, the block number (16 bits), then 0 to 512 image bytes.
void SendDataBlock(SOCKET udpSocket, unsigned char* datagram, const unsigned char* data, std::uint32_t size,
                   std::uint32_t blockNumber, const sockaddr_in* clientSockAddr)
{
    PutU16BE(datagram, OpcodeData);
    PutU16BE(datagram + 2, static_cast<std::uint16_t>(blockNumber & 0xffff));
    if (size > 0) {
        std::memcpy(datagram + 4, data, size);
    }
    sendto(udpSocket, reinterpret_cast<const char*>(datagram), 4 + static_cast<std::size_t>(size), 0,
           reinterpret_cast<const sockaddr*>(clientSockAddr), sizeof(sockaddr_in));
}

bool RunTransfer(TftpSession* session)
{
    UploadingDialog = CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(IDD_UPLOADING), nullptr, ProgressDialogProc, 0);
    ShowWindow(UploadingDialog, SW_SHOWNORMAL);
    SendDlgItemMessageA(UploadingDialog, IDC_PROGRESS, PBM_SETRANGE, 0,
                        MAKELPARAM(0, static_cast<WORD>(session->blockCount)));

    unsigned long nonBlocking = 1;
    ioctlsocket(session->udpSocket, FIONBIO, &nonBlocking);

    sockaddr_in client{};
    FillSocketAddress(session->clientAddress, session->clientPort, &client);

    const unsigned char* image = ServedImage().bytes;
    const unsigned char* blockData = image;
    SendOptionAck(session->udpSocket, session->datagram, &client, session->imageSize);

    int idlePolls = 0;
    int silentPeriods = 0;
    int silentPeriodLength = FirstSilentPeriod;
    // Time waited for the socket since the last idle poll was counted. An idle poll is a full
    // millisecond of waiting, however many datagrams cut the waits short meanwhile.
    DWORD waitedMicroseconds = 0;
    // Datagrams not part of the transfer since the socket last ran empty.
    int straysInARow = 0;
    for (;;) {
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        long received = recvfrom(session->udpSocket, reinterpret_cast<char*>(session->datagram), DatagramCapacity, 0,
                                 reinterpret_cast<sockaddr*>(&sender), &senderLength);
        Received kind = ClassifyDatagram(session, received, &sender);
        if (kind == Received::acceptedAck) {
            session->ackCount += 1;
            session->bytesAcked += session->blockSize;
            idlePolls = 0;
            silentPeriods = 0;
            silentPeriodLength = FirstSilentPeriod;
            waitedMicroseconds = 0;
            straysInARow = 0;
            SendDlgItemMessageA(UploadingDialog, IDC_PROGRESS, PBM_SETPOS, session->ackCount, 0);
            char caption[256];
            wsprintfA(caption, UploadingCaptionFormat, StageWord(), DeviceAddressText,
                      static_cast<int>(session->bytesAcked), static_cast<int>(session->imageSize));
            SetWindowTextA(UploadingDialog, caption);
            if (session->ackCount > session->blockCount) {
                Trace("All blocks ack'd\n");
                return true;
            }
            session->blockSize = session->ackCount == session->blockCount ? session->lastBlockSize : BlockBytes;
            blockData = image + static_cast<std::size_t>(session->ackCount - 1) * BlockBytes;
            SendDataBlock(session->udpSocket, session->datagram, blockData, session->blockSize, session->ackCount,
                          &client);
            Trace("Send block %d (%d)\n", static_cast<int>(session->ackCount), static_cast<int>(session->blockSize));
            continue;
        }
        // An ACK of an earlier block, or a datagram that is not part of the transfer, neither counts
        // nor pauses, so a flood can neither shorten the time-out nor hold up the ACKs queued behind
        // it. A flood that never lets the socket run empty would hold the time-out and the dialog
        // still, though: StraysPerIdlePoll of them in a row count as one idle poll, which never
        // shortens the time-out, as each receive takes more than a microsecond.
        bool flooded = false;
        if (kind != Received::nothing) {
            if (++straysInARow < StraysPerIdlePoll) {
                continue;
            }
            flooded = true;
        }
        straysInARow = 0;
        DispatchOneMessage(UploadingDialog);
        if (!flooded) {
            // The pause ends as soon as a datagram is there, so a block goes out right after its ACK.
            DWORD waited = 0;
            WaitForSocket(session->udpSocket, 1, &waited);
            waitedMicroseconds += waited;
            if (waitedMicroseconds < 1000) {
                continue;
            }
            waitedMicroseconds -= 1000;
        }

        idlePolls += 1;
        if (idlePolls < silentPeriodLength) {
            continue;
        }
        silentPeriods += 1;
        if (silentPeriods >= SilentPeriodLimit) {
            Trace("Timeout for ack; upgrade failed\n");
            return false;
        }
        if (session->ackCount == 0) {
            Trace("ReSend option ack\n");
            SendOptionAck(session->udpSocket, session->datagram, &client, session->imageSize);
        } else {
            Trace("ReSend block %d\n", static_cast<int>(session->ackCount));
            SendDataBlock(session->udpSocket, session->datagram, blockData, session->blockSize, session->ackCount,
                          &client);
        }
        idlePolls = 0;
        if (silentPeriodLength < LongestSilentPeriod) {
            silentPeriodLength *= 2;
        }
    }
}

bool RunTftpSession(SOCKET udpSocket, std::uint32_t localAddress, std::uint16_t localPort, std::uint32_t clientAddress,
                    std::uint16_t clientPort, const char* fileName)
{
    auto* session = static_cast<TftpSession*>(std::calloc(1, sizeof(TftpSession)));
    if (session == nullptr) {
        ReportFailureAndExit(SessionAllocFailure);
    }
    session->udpSocket = udpSocket;
    session->localAddress = localAddress;
    session->clientAddress = clientAddress;
    session->clientPort = clientPort;
    session->localPort = localPort;
    std::strncpy(session->fileName, fileName, sizeof session->fileName - 1);
    session->ackCount = 0;
    session->bytesAcked = 0;

    const FirmwareImage& image = ServedImage();
    session->imageSize = image.size;
    session->lastBlockSize = image.size % BlockBytes;
    session->blockCount = image.size / BlockBytes + 1;
    Trace("++++size %d, %d, %d\n", static_cast<int>(session->imageSize), static_cast<int>(session->lastBlockSize),
          static_cast<int>(session->blockCount));

    bool complete = RunTransfer(session);
    std::free(session);
    return complete;
}
