// Runs the transfer session on a thread of its own (which owns the Uploading dialog, as the
// listener thread does) on the headless backend, with the trace lines collected.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/firmware.h"
#include "app/startup.h"
#include "backends/headless/driver.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "tests/integration/tftp/tftp_peer.h"
#include "tftp/session.h"
#include "tools/sample_run/sample_run.h"
#include "ui/resource_ids.h"
#include "ui/resource_script.h"

namespace session_fixture {

using tftp_peer::Bytes;

inline std::mutex traceMutex;
inline std::vector<std::string> traceLines;

inline void CollectTrace(const char* text)
{
    std::lock_guard<std::mutex> lock(traceMutex);
    traceLines.emplace_back(text);
}

// Trace lines that start with the prefix.
inline int TraceCount(const std::string& prefix)
{
    std::lock_guard<std::mutex> lock(traceMutex);
    int count = 0;
    for (const std::string& line : traceLines) {
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

// Bytes that differ from block to block, so a block served from the wrong offset shows.
inline Bytes MakeImage(std::uint32_t size, int salt)
{
    Bytes image(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 31 + i / 512 + salt);
    }
    return image;
}

struct SessionResult {
    bool complete = false;
    std::string caption;  // of the Uploading dialog when the session returned
    int position = -1;    // of its bar
};

class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        StartHeadlessTool();
        SetTraceSink(CollectTrace);
    }

    void SetUp() override
    {
        std::strcpy(DeviceAddressText, "127.0.0.1");
        {
            std::lock_guard<std::mutex> lock(traceMutex);
            traceLines.clear();
        }
        ASSERT_GE(server.fd, 0);
    }

    void TearDown() override
    {
        if (session.valid()) {
            session.wait();
        }
    }

    // Serves `image` as the target (or transition) image from the server socket to the client.
    void Start(const Bytes& image, std::uint32_t clientAddress, std::uint16_t clientPort, bool target = true)
    {
        served = image;
        FirmwareImage& slot = target ? TargetImage : TransitionImage;
        slot.bytes = served.data();
        slot.size = static_cast<std::uint32_t>(served.size());
        stageIsTarget.store(target ? 1 : 0);
        session = std::async(std::launch::async, [this, clientAddress, clientPort] {
            SessionResult r;
            r.complete =
                RunTftpSession(server.fd, server.address, server.port, clientAddress, clientPort, "/teloq1a2b.bi1");
            char caption[256] = {};
            GetWindowTextA(UploadingDialog, caption, sizeof caption);
            r.caption = caption;
            r.position = static_cast<int>(SendDlgItemMessageA(UploadingDialog, IDC_PROGRESS, PBM_GETPOS, 0, 0));
            DestroyWindow(UploadingDialog);
            return r;
        });
    }

    SessionResult Result(int timeLimitSeconds = 60)
    {
        EXPECT_EQ(session.wait_for(std::chrono::seconds(timeLimitSeconds)), std::future_status::ready);
        return session.get();
    }

    tftp_peer::Peer server;
    Bytes served;
    std::future<SessionResult> session;
};

}  // namespace session_fixture
