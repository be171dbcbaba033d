// The listener started in a child process as the tool starts it on loopback, with the image it
// serves, for the listener's tests.
#pragma once

#include <atomic>
#include <cstring>
#include <string>

#include "app/firmware.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "tests/integration/tftp/session_fixture.h"
#include "tests/integration/tftp/tftp_peer.h"
#include "tests/support/child_run.h"
#include "tftp/listener.h"

namespace listener_fixture {

using tftp_peer::Bytes;

constexpr std::uint32_t Loopback = 0x7F000001;
inline const char* const Announced = "/teloq1a2b.bi1";

// Set by the tool side of the child once the listener is bound; read by the driver side.
inline std::atomic<int> boundPort{0};

// The image served: a header with the version text, then bytes that differ per block.
inline Bytes TestImage()
{
    Bytes image = session_fixture::MakeImage(3000, 21);
    std::memset(image.data(), 0, 128);
    std::strcpy(reinterpret_cast<char*>(image.data() + ImageVersionOffset), "4.1.15");
    return image;
}

// In the child: what start-up and the address dialog leave behind, then the listener start.
inline void StartListener()
{
    WSADATA data;
    WSAStartup(0x0101, &data);
    AppInstance = GetModuleHandleA(nullptr);
    LocalAddress = Loopback;
    DeviceAddress = Loopback;
    std::strcpy(DeviceAddressText, "127.0.0.1");
    static Bytes image = TestImage();
    TargetImage.bytes = image.data();
    TargetImage.size = static_cast<std::uint32_t>(image.size());
    std::memcpy(TargetImage.header.bytes, image.data(), ImageHeaderSize);
    ProductFamily = ProductFamily::adapter;
    stageIsTarget.store(1);
    SetUpgradeFileName(Announced);
    std::uint16_t port = StartTftpListener(Loopback);
    Note("port " + std::to_string(port));
    boundPort.store(port);
}

inline std::uint16_t WaitForPort()
{
    for (int i = 0; i < 500 && boundPort.load() == 0; ++i) {
        Sleep(10);
    }
    return static_cast<std::uint16_t>(boundPort.load());
}

}  // namespace listener_fixture
