// TFTP listener: binds the first free UDP port from 69, waits behind the Waiting dialog for the read
// request of the announced file name, then runs the session and the verification (RFC 1350).
#include "tftp/listener.h"

#include <cstdlib>
#include <cstring>

#include "state/images.h"
#include "state/run.h"
#include "tftp/session.h"
#include "tftp/verify.h"
#include "tftp/wire.h"
#include "ui/dialogs.h"
#include "ui/failure.h"
#include "ui/message_pump.h"
#include "ui/resource_ids.h"
#include "web/request.h"

// Written by the listener thread when it creates or destroys the dialog; read by that thread only.

const char WaitingText[] =
    "Firmware upload will begin when the Teloq is idle, where the Teloq will request to download the firmware "
    "from this PC using TFTP at the first available UDP port starting at port number 69.\r\n\r\n"
    "If firmware download does not start, please check that you have done the following: a) Hangup properly all "
    "the phones attached to the Teloq, b) Disable any firewall software (such as Internet Connection Firewall) on "
    "this PC, and c) Make sure that this PC and the Teloq are on the same LAN subnet; it will not work for example "
    "if this PC is behind a router while the Teloq is in front of it.";

namespace {

constexpr DWORD WaitingPauseMs = 10;
constexpr int WaitingSteps = 1000;

// Creates and shows the Waiting dialog with its bar at 0; the first stage also fills its text.
void OpenWaitingDialog(bool withText)
{
    WaitingDialog = CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(IDD_WAITING), nullptr, ProgressDialogProc, 0);
    ShowWindow(WaitingDialog, SW_SHOWNORMAL);
    SendDlgItemMessageA(WaitingDialog, IDC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, WaitingSteps));
    SendDlgItemMessageA(WaitingDialog, IDC_PROGRESS, PBM_SETPOS, 0, 0);
    if (withText) {
        SetDlgItemTextA(WaitingDialog, IDC_WAITING_TEXT, WaitingText);
    }
}

// The requested file name of a read request, or null when the datagram holds no NUL after it.
//   00 01 "/teloq3fa2.bi1" 00 "octet" 00 "tsize" 00 "0" 00 ...
const char* RequestedName(const unsigned char* datagram, long length)
{
    const void* end = std::memchr(datagram + 2, 0, static_cast<std::size_t>(length - 2));
    return end == nullptr ? nullptr : reinterpret_cast<const char*>(datagram + 2);
}

}  // namespace

std::uint16_t StartTftpListener(std::uint32_t localAddress)
{
    auto* listener = static_cast<TftpListener*>(std::calloc(1, sizeof(TftpListener)));
    if (listener == nullptr) {
        ReportFailureAndExit(ListenerAllocFailure);
    }
    listener->udpSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (listener->udpSocket == INVALID_SOCKET) {
        ReportFailureAndExit(ListenerSocketFailure);
    }
    // Any failure moves on to the next port: one in use, and one the platform's socket layer may not
    // have for this program (ws::bind).
    int port = FirstTftpPort;
    for (; port < FirstTftpPort + TftpPortCount; ++port) {
        sockaddr_in address{};
        FillSocketAddress(localAddress, static_cast<std::uint16_t>(port), &address);
        if (ws::bind(listener->udpSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            break;
        }
    }
    if (port == FirstTftpPort + TftpPortCount) {
        ReportFailureAndExit(ListenerBindFailure);
    }
    listener->localAddress = localAddress;
    listener->port = static_cast<std::uint16_t>(port);
    // Without the thread the tool would wait behind no dialog at all.
    if (CreateThread(nullptr, 0, ListenerThread, listener, 0, nullptr) == nullptr) {
        ReportFailureAndExit(ListenerThreadFailure);
    }
    return listener->port;
}

DWORD WINAPI ListenerThread(LPVOID parameter)
{
    auto* listener = static_cast<TftpListener*>(parameter);
    OpenWaitingDialog(true);
    unsigned long nonBlocking = 1;
    ioctlsocket(listener->udpSocket, FIONBIO, &nonBlocking);
    int progress = 0;

    for (;;) {
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        long received =
            recvfrom(listener->udpSocket, reinterpret_cast<char*>(listener->receiveBuffer),
                     sizeof listener->receiveBuffer, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received <= 0) {
            // Nothing there: an activity step, the dialog's messages, and a pause that ends when a
            // datagram arrives. The pause is 10 ms, not 1: a read request is still handled at once,
            // and the wait costs a tenth of the wake-ups (a 1 ms pause kept 2 % of a core busy).
            WaitForSocket(listener->udpSocket, WaitingPauseMs);
            progress += 1;
            if (progress == WaitingSteps) {
                progress = 0;
            }
            SendDlgItemMessageA(WaitingDialog, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(progress), 0);
            DispatchWaitingMessages(WaitingDialog);
            continue;
        }
        // Too short for an opcode and a name: a stray datagram, not answered.
        if (received < 4) {
            continue;
        }
        switch (GetU16BE(listener->receiveBuffer)) {
        case OpcodeReadRequest:
            break;
        case OpcodeWriteRequest:
            Trace("TFTP Rx WRQ?\n");
            continue;
        case OpcodeData:
            Trace("TFTP Rx Data?\n");
            continue;
        case OpcodeAck:
            Trace("TFTP Rx ACK?\n");
            continue;
        case OpcodeError:
            Trace("TFTP Rx Error?\n");
            continue;
        default:
            continue;
        }

        const char* requested = RequestedName(listener->receiveBuffer, received);
        if (requested == nullptr) {
            continue;
        }
        std::uint32_t senderAddress = 0;
        std::uint16_t senderPort = 0;
        ReadSocketAddress(&sender, &senderAddress, &senderPort);
        char announced[128];
        GetUpgradeFileName(announced, sizeof announced);
        Trace("%s %s\n", announced, requested);
        if (std::strcmp(requested, announced) != 0) {
            Trace("+++ Bad TFTP RRQ filename %s\n", requested);
            continue;
        }

        // Whoever asked with the right name is served (a device with a second interface asks from
        // that one); the trace says who, and when it is not the device the user named.
        Trace(ServingTraceFormat, senderAddress, senderPort);
        if (senderAddress != DeviceAddress) {
            Trace("+++ TFTP peer %x is not the device %x\n", senderAddress, DeviceAddress);
        }
        DestroyWindow(WaitingDialog);
        WaitingDialog = nullptr;
        bool complete = RunTftpSession(listener->udpSocket, listener->localAddress, listener->port, senderAddress,
                                       senderPort, requested);
        SettleAndVerify(listener->localAddress, senderAddress, complete);

        if (ServingTarget()) {
            closesocket(listener->udpSocket);
            ExitProcess(0);
        }
        // The transition image has been handled, whatever the outcome: on to the target stage, on the
        // same socket. The main thread sees the change and sends the second upgrade request.
        stageIsTarget.store(1);
        OpenWaitingDialog(false);
        progress = 0;
    }
}
