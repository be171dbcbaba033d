// Device request runner: one HTTP/1.1 GET per connection on a worker thread behind the Connecting dialog.
#include "web/request.h"

#include <cstring>

#include "ui/dialogs.h"
#include "ui/failure.h"
#include "ui/message_pump.h"
#include "ui/resource_ids.h"
#include "web/device_page.h"

std::int32_t RunDeviceRequest(DeviceRequest request)
{
    int silentRetryCount = 0;
    int pollCount = 0;
    int progressPosition = 0;
    for (;;) {
        HWND dialog =
            CreateDialogParamA(request.instance, MAKEINTRESOURCEA(IDD_CONNECTING), nullptr, ConnectingDialogProc, 0);
        ShowWindow(dialog, SW_SHOWNORMAL);

        // The worker reads this call's own copy of the request, which stays put until it has ended.
        // A worker that cannot be started counts as a request without a reply.
        std::int32_t result = 0;
        DWORD threadId = 0;
        HANDLE worker = CreateThread(nullptr, 0, RequestThread, &request, 0, &threadId);
        if (worker != nullptr) {
            // The end is taken from the thread itself: an exit code of 259 is a reply of 259 bytes.
            while (WaitForSingleObject(worker, 0) != WAIT_OBJECT_0) {
                DispatchOneMessage(dialog);
                Sleep(1);
                if (++pollCount == 10) {
                    SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(progressPosition), 0);
                    progressPosition = progressPosition == 100 ? 0 : progressPosition + 1;
                    pollCount = 0;
                }
            }
            DWORD exitCode = 0;
            GetExitCodeThread(worker, &exitCode);
            result = static_cast<std::int32_t>(exitCode);
        }
        DestroyWindow(dialog);

        if (result >= 0) return result;

        // Credentials demanded. A stored password meeting a fresh nonce is tried once more without
        // asking; anything else asks the user.
        if (DigestState.password[0] != '\0' && DigestState.nonceCount == 0 && silentRetryCount == 0) {
            ++silentRetryCount;
            continue;
        }
        if (DialogBoxParamA(request.instance, MAKEINTRESOURCEA(IDD_PASSWORD), nullptr, PasswordDialogProc, 0) == 0) {
            ReportFailureAndExit(UserAbortFailure);
        }
        silentRetryCount = 0;
    }
}

DWORD WINAPI RequestThread(LPVOID parameter)
{
    const DeviceRequest* request = static_cast<const DeviceRequest*>(parameter);
    Trace("HTTP %x:%u to %x:%u", request->localAddress, static_cast<unsigned>(request->localPortBase),
          request->deviceAddress, static_cast<unsigned>(request->devicePort));
    return static_cast<DWORD>(PerformDeviceRequest(request->localAddress, request->localPortBase,
                                                   request->deviceAddress, request->devicePort, request->requestPath,
                                                   request->replyBuffer, request->replyCapacity));
}

// The request as it goes out, here to 10.1.0.13 with a stored password:
//   GET /admin/advanced HTTP/1.1\r\n
//   Host: 10.1.0.13\r\n
//   Authorization: Digest username="admin", ...\r\n
//   \r\n
std::int32_t PerformDeviceRequest(std::uint32_t localAddress, std::uint16_t localPortBase, std::uint32_t deviceAddress,
                                  std::uint16_t devicePort, const char* requestPath, char* replyBuffer,
                                  std::int32_t replyCapacity)
{
    SOCKET connection = OpenDeviceConnection(localAddress, localPortBase, deviceAddress, devicePort);

    char* end = replyBuffer + ComposeDeviceRequest(requestPath, deviceAddress, &DigestState, replyBuffer);
    Trace("%s", replyBuffer);

    std::int32_t total = 0;
    if (connection != INVALID_SOCKET) {
        send(connection, replyBuffer, static_cast<std::size_t>(end - replyBuffer), 0);
        // The reply overwrites the request; until a byte arrives it is the empty text.
        replyBuffer[0] = '\0';
        while (total < replyCapacity) {
            const auto received =
                recv(connection, replyBuffer + total, static_cast<std::size_t>(replyCapacity - total), 0);
            if (received <= 0) break;
            total += static_cast<std::int32_t>(received);
            replyBuffer[total] = '\0';
        }
        Trace("recv done\n");
        Trace("%s", replyBuffer);
        Trace("\n");
    } else {
        replyBuffer[0] = '\0';
    }

    if (ClassifyResponse(replyBuffer, &DigestState) == 1) {
        closesocket(connection);
        return -1;
    }
    if (total > 0) UpdateDeviceInfo(replyBuffer);
    if (connection != INVALID_SOCKET) closesocket(connection);
    return total;
}

std::int32_t ComposeDeviceRequest(const char* requestPath, std::uint32_t deviceAddress, struct DigestState* state,
                                  char* out)
{
    char* end = out;
    end += wsprintfA(end, "GET %s HTTP/1.1\r\n", requestPath);
    end += wsprintfA(end, "Host: %u.%u.%u.%u\r\n", deviceAddress >> 24, (deviceAddress >> 16) & 0xff,
                     (deviceAddress >> 8) & 0xff, deviceAddress & 0xff);
    if (state->password[0] != '\0') {
        // The line carries the count of this attempt, so it goes up before the line is built.
        ++state->nonceCount;
        end += BuildAuthorizationHeader(state, requestPath, end);
    }
    end += wsprintfA(end, "\r\n");
    return static_cast<std::int32_t>(end - out);
}

SOCKET OpenDeviceConnection(std::uint32_t localAddress, std::uint16_t localPortBase, std::uint32_t deviceAddress,
                            std::uint16_t devicePort)
{
    SOCKET connection = socket(AF_INET, SOCK_STREAM, 0);
    if (connection == INVALID_SOCKET) {
        ReportFailureAndExit(HttpSocketOpenFailure);
    }
    sockaddr_in sockAddr{};
    bool bound = false;
    for (int i = 0; i <= 100 && !bound; ++i) {
        FillSocketAddress(localAddress, static_cast<std::uint16_t>(localPortBase + i), &sockAddr);
        bound = bind(connection, reinterpret_cast<const sockaddr*>(&sockAddr), sizeof sockAddr) == 0;
    }
    if (!bound) {
        ReportFailureAndExit(HttpSocketBindFailure);
    }
    sockAddr.sin_addr.s_addr = htonl(deviceAddress);
    sockAddr.sin_port = htons(devicePort);
    if (connect(connection, reinterpret_cast<const sockaddr*>(&sockAddr), sizeof sockAddr) != 0) {
        closesocket(connection);
        return INVALID_SOCKET;
    }
    return connection;
}

// Replies as the device sends them; only the status code and a Digest challenge matter here:
//   HTTP/1.1 401 Unauthorized\r\n
//   WWW-Authenticate: Digest realm="Teloq", nonce="5f1e...", qop="auth"\r\n
//   \r\n
// -1: not an HTTP/1.1 status line; -2: no status code; 0: 200; 1: 401 with an accepted challenge;
// 2: anything else. Only 1 makes the runner ask for credentials.
std::int32_t ClassifyResponse(const char* reply, struct DigestState* state)
{
    if (std::strncmp(reply, "HTTP/1.1", 8) != 0) return -1;
    if (reply[8] == '\0') return -2;
    const char* code = reply + 9;
    while (*code == ' ' || *code == '\t') ++code;
    if (*code == '\0') return -2;
    if (std::strncmp(code, "200", 3) == 0) return 0;
    if (std::strncmp(code, "401", 3) != 0) return 2;
    const char* challenge = std::strstr(code + 3, "WWW-Authenticate:");
    if (challenge == nullptr) return 2;
    return ParseDigestChallenge(challenge, state) == 0 ? 1 : 2;
}
