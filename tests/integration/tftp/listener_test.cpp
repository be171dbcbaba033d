// The TFTP listener in a child process with the headless backend: the port it binds, the read
// requests it serves and those it ignores, and the start failures.
#include "tftp/listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/firmware.h"
#include "app/startup.h"
#include "backends/headless/driver.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "tests/integration/tftp/listener_fixture.h"
#include "tests/integration/tftp/session_fixture.h"
#include "tests/integration/tftp/tftp_peer.h"
#include "tests/integration/tftp/transcript.h"
#include "tests/support/child_run.h"
#include "tests/support/simulated_device.h"
#include "ui/failure.h"
#include "ui/resource_ids.h"

using namespace tftp_peer;
using namespace listener_fixture;

namespace {

// Port 69 is taken, so 70 is announced; stray datagrams and wrong requests get no answer; a read
// request from another address is served there and verified there; the process then ends.
// The read request comes from 127.0.0.3, not from the typed 127.0.0.1: it is served all the same, and
// the verification asks the typed device only.
TEST(Listener, ServesTheAnnouncedNameFromAnySenderAndVerifiesTheTypedDevice)
{
    SimulatedDevice device({"--address", "127.0.0.1", "--firmware-version", "4.1.15"});
    ASSERT_TRUE(device.ok()) << device.Log();
    SimulatedDevice sender({"--address", "127.0.0.3", "--firmware-version", "4.1.15"});
    ASSERT_TRUE(sender.ok()) << sender.Log();
    ChildOptions options;
    options.captureTrace = true;
    ChildOutcome outcome = RunInChild(
        [] {
            Peer blocker("127.0.0.1", 69);
            if (blocker.fd < 0) {
                Fail("cannot take port 69");
            }
            StartListener();
            for (;;) {
                Sleep(10);
            }
        },
        [] {
            HWND waiting = headless::WaitForDialog(IDD_WAITING, 5000);
            if (waiting == nullptr) {
                Fail("no Waiting dialog");
            }
            Note("waiting " + headless::Caption(waiting));
            // The dialog is shown before its text and range are set: wait for the text (the range is
            // set before it), so that a busy machine does not read the dialog half-filled.
            headless::WaitUntil([waiting] { return headless::ControlText(waiting, IDC_WAITING_TEXT) == WaitingText; },
                                5000);
            Note(headless::ControlText(waiting, IDC_WAITING_TEXT) == WaitingText ? "text shown" : "text wrong");
            Note("bar 0 to " + std::to_string(headless::ProgressHigh(waiting, IDC_PROGRESS)));
            std::uint16_t port = WaitForPort();

            Peer client("127.0.0.1");
            const Bytes full = Request(1, Announced);
            const std::vector<Bytes> ignored = {
                Request(1, "/TELOQ1A2B.BI1"),
                Request(1, "/teloq1a2b.bi"),
                Request(1, "/teloq1a2b.bi1x"),
                Request(2, Announced),
                Bytes{0, 3, 0, 1, 'x'},
                Bytes{0, 4, 0, 0},
                Error(1, "file not found"),
                Bytes{0, 1},
                Bytes{1},
                Bytes{},
                Bytes{0, 9, 0, 0},
                // A read request for the announced name whose NUL lies beyond the datagram: the bytes
                // after it in the buffer are those of the write request above.
                Request(2, Announced),
                Bytes(full.begin(), full.begin() + 2 + static_cast<long>(std::strlen(Announced))),
            };
            for (const Bytes& datagram : ignored) {
                client.Send(Loopback, port, datagram);
            }
            Note(client.Receive(500) ? "answered a stray" : "no answer");
            Note(headless::WaitForDialog(IDD_WAITING, 0) == waiting ? "still waiting" : "waiting gone");

            Peer other("127.0.0.3");
            other.Send(Loopback, port, Request(1, Announced, "netascii", {"blksize", "1024", "timeout", "1"}));
            Script script;
            script.onDatagram = [](const Datagram& d) {
                if (d.Opcode() == 6) {
                    Note("oack from " + std::to_string(d.fromPort) +
                         (d.bytes == ExpectedOptionAck(3000) ? " as always" : " unexpected"));
                }
            };
            script.timeLimitMs = 10000;
            Outcome out = RunClient(other, Loopback, port, script);
            Note(out.finished && out.file == TestImage() ? "downloaded" : "download failed");
            Note(headless::WaitForDialog(IDD_WAITING, 0) == nullptr ? "waiting closed" : "waiting open");

            if (headless::WaitForCaption("Updating Target Firmware to Teloq@127.0.0.1", 5000) == nullptr) {
                Fail("no settling wait");
            }
            ShiftClock(31000);
            HWND success = headless::WaitForDialog(IDD_SUCCESS, 10000);
            if (success == nullptr) {
                Fail("no success dialog");
            }
            Note("success " + headless::Caption(success));
            headless::Click(success, IDOK);
        },
        options);

    EXPECT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.transcript;
    InOrder(outcome.transcript, {"port 70", "waiting Waiting For Firmware Download Request From Teloq", "text shown",
                                 "bar 0 to 1000", "no answer", "still waiting", "oack from 70 as always", "downloaded",
                                 "waiting closed", "success Teloq@127.0.0.1 Upgrade Successful!"});
    for (const char* line :
         {"trace: +++ Bad TFTP RRQ filename /TELOQ1A2B.BI1", "trace: +++ Bad TFTP RRQ filename /teloq1a2b.bi1x",
          "trace: TFTP Rx WRQ?", "trace: TFTP Rx Data?", "trace: TFTP Rx ACK?", "trace: TFTP Rx Error?",
          "trace: /teloq1a2b.bi1 /teloq1a2b.bi1"}) {
        EXPECT_NE(outcome.transcript.find(line), std::string::npos) << line << "\n" << outcome.transcript;
    }
    EXPECT_EQ(device.Count("http GET /admin/advanced"), 1) << device.Log();
    EXPECT_EQ(sender.Count("http GET"), 0) << sender.Log();
}

TEST(Listener, AllHundredPortsTakenIsAStartFailure)
{
    ChildOutcome outcome = RunInChild(
        [] {
            std::vector<std::unique_ptr<Peer>> taken;
            for (int port = 69; port <= 168; ++port) {
                taken.push_back(std::make_unique<Peer>("127.0.0.1", static_cast<std::uint16_t>(port)));
                if (taken.back()->fd < 0) {
                    Fail("cannot take port " + std::to_string(port));
                }
            }
            StartListener();
            Note("returned");
        },
        [] {
            HWND box = headless::WaitForMessageBox(5000);
            if (box == nullptr) {
                Fail("no failure box");
            }
            Note("box " + headless::MessageBoxText(box) + " | " + headless::Caption(box));
            headless::DismissMessageBox(box);
        });
    EXPECT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.transcript.find(std::string("box ") + ListenerBindFailure + " | " + FailureCaption),
              std::string::npos)
        << outcome.transcript;
    EXPECT_EQ(outcome.transcript.find("returned"), std::string::npos);
    EXPECT_EQ(outcome.transcript.find("port "), std::string::npos);
}

}  // namespace
