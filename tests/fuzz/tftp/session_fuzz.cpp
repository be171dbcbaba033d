// Fuzzes the transfer session with arbitrary datagrams from the client's address and from a
// foreign one, then plays a correct client to the end: every DATA block must carry the image bytes
// of its number, and the transfer must complete with the whole image.
//
// Input: one byte choosing the image size, then datagrams as tests/fuzz/tftp/datagrams.h reads them.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "app/firmware.h"
#include "app/startup.h"
#include "tests/fuzz/tftp/datagrams.h"
#include "tftp/session.h"

namespace {

using namespace fuzz_datagrams;

constexpr std::uint32_t ImageSizes[] = {0, 100, 512, 1024, 1300};

// Written once by LLVMFuzzerInitialize; read by each input.
int serverSocket = -1;
int clientSocket = -1;
int foreignSocket = -1;
std::uint16_t serverPort = 0;
std::uint16_t clientPort = 0;
std::uint8_t imageBytes[1300];

[[noreturn]] void Fault(const char* what)
{
    std::fprintf(stderr, "session fault: %s\n", what);
    std::abort();
}

// The session on a thread of its own, which owns the Uploading dialog and closes it afterwards.
bool Serve()
{
    bool complete = RunTftpSession(serverSocket, INADDR_LOOPBACK, serverPort, INADDR_LOOPBACK, clientPort, "fuzz");
    DestroyWindow(UploadingDialog);
    UploadingDialog = nullptr;
    return complete;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartHeadlessTool();
    std::strcpy(DeviceAddressText, "127.0.0.1");
    stageIsTarget = 1;
    for (std::size_t i = 0; i < sizeof imageBytes; ++i) {
        imageBytes[i] = static_cast<std::uint8_t>(i * 31 + i / 512 + 7);
    }
    std::uint16_t foreignPort = 0;
    serverSocket = BoundSocket(&serverPort);
    clientSocket = BoundSocket(&clientPort);
    foreignSocket = BoundSocket(&foreignPort);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::uint32_t imageSize = ImageSizes[data[0] % 5];
    TargetImage.bytes = imageBytes;
    TargetImage.size = imageSize;
    const std::uint32_t blockCount = imageSize / 512 + 1;
    Drain(serverSocket);
    Drain(clientSocket);
    Drain(foreignSocket);

    std::future<bool> session = std::async(std::launch::async, Serve);
    // The ACK numbers the client has sent: a transfer can only be complete after the last block's.
    std::set<std::uint32_t> clientAcks;
    for (const Datagram& d : Split(data + 1, size - 1)) {
        SendTo(d.foreign ? foreignSocket : clientSocket, serverPort, d.bytes, d.size);
        if (!d.foreign && d.size >= 4 && d.bytes[0] == 0 && d.bytes[1] == 4) {
            clientAcks.insert(static_cast<std::uint32_t>(d.bytes[2]) << 8 | d.bytes[3]);
        }
    }

    // A correct client from here on: acknowledge the newest block seen, and check every block.
    std::map<std::uint32_t, std::size_t> blocks;  // block number -> payload size
    long newest = -1;                             // -1 until the option acknowledgement came
    std::uint8_t buffer[2048];
    auto check = [&](long received) {
        if (received >= 2 && buffer[0] == 0 && buffer[1] == 6) {
            newest = newest < 0 ? 0 : newest;
        } else if (received >= 4 && buffer[0] == 0 && buffer[1] == 3) {
            std::uint32_t number = static_cast<std::uint32_t>(buffer[2]) << 8 | buffer[3];
            std::size_t payload = static_cast<std::size_t>(received) - 4;
            std::size_t expected = number < blockCount ? 512 : imageSize % 512;
            if (number == 0 || number > blockCount || payload != expected ||
                std::memcmp(buffer + 4, imageBytes + static_cast<std::size_t>(number - 1) * 512, payload) != 0) {
                Fault("a DATA block with the wrong number, size or bytes");
            }
            blocks[number] = payload;
            newest = newest < static_cast<long>(number) ? number : newest;
        } else {
            Fault("the session sent something other than OACK or DATA");
        }
    };
    // The session resends after 0.1 s at first and no input holds enough stray datagrams to make
    // its pauses long: fifteen seconds of silence (for a loaded machine) is a hang.
    auto lastHeard = std::chrono::steady_clock::now();
    while (session.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        long received = Receive(clientSocket, buffer, sizeof buffer, 1);
        if (received < 0) {
            if (std::chrono::steady_clock::now() - lastHeard > std::chrono::seconds(15)) {
                Fault("the session neither finished nor sent anything for 15 s");
            }
            continue;
        }
        lastHeard = std::chrono::steady_clock::now();
        check(received);
        if (newest >= 0) {
            std::uint8_t ack[4] = {0, 4, static_cast<std::uint8_t>(newest >> 8), static_cast<std::uint8_t>(newest)};
            SendTo(clientSocket, serverPort, ack, sizeof ack);
            clientAcks.insert(static_cast<std::uint32_t>(newest));
        }
    }
    // Acknowledgements among the fuzz datagrams may have finished the transfer before the blocks
    // they answered were read here.
    for (long received; (received = recv(clientSocket, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;) {
        check(received);
    }
    if (Receive(foreignSocket, buffer, sizeof buffer, 0) >= 0) {
        Fault("the session answered the foreign sender");
    }
    if (!session.get()) {
        Fault("a transfer acknowledged to the end was reported incomplete");
    }
    if (blocks.size() != blockCount) {
        Fault("the transfer completed without sending every block");
    }
    if (clientAcks.count(blockCount) == 0) {
        Fault("the transfer completed before the client acknowledged the last block");
    }
    return 0;
}
