// The listener run by a normal user (the child becomes nobody), who may not bind the TFTP ports:
// through a port helper that holds the capability it binds port 69 as a privileged tool does, passes
// over ports in use and ports of other UDP services alike, and the device fetches the image there;
// without such a helper the bind fails as it always did. Run as root, in a private network
// namespace without a user namespace, so that only the helper's file capability gives the right.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backends/headless/driver.h"
#include "platform/port_helper.h"
#include "tests/integration/tftp/listener_fixture.h"
#include "tests/integration/tftp/tftp_peer.h"
#include "tests/integration/tftp/transcript.h"
#include "tests/support/as_nobody.h"
#include "tests/support/run_command.h"
#include "ui/failure.h"
#include "ui/resource_ids.h"

using namespace tftp_peer;
using namespace listener_fixture;

namespace {

// A copy of the build's helper in a folder nobody may enter, with the capability or without.
struct HelperCopy {
    ScratchDirectory dir;
    std::string path = dir / "teloq-port-helper";
    explicit HelperCopy(bool withCapability)
    {
        chmod(dir.path.c_str(), 0755);
        std::filesystem::copy_file(TELOQ_PORT_HELPER, path);
        chmod(path.c_str(), 0755);
        if (withCapability) {
            CommandResult set = RunCommand({"/usr/sbin/setcap", "cap_net_bind_service=+ep", path}, dir.path);
            EXPECT_EQ(set.exitCode, 0) << set.err;
        }
    }
};

// In the child: from here on the process is nobody, with no capability, and says it cannot bind
// port 69 itself.
void DropToNobody()
{
    if (!BecomeNobody()) {
        Fail("cannot become nobody");
    }
    Peer own("127.0.0.1", 69);
    Note(own.fd < 0 ? "no right of its own" : "binds 69 itself");
}

// Ports 69 up to 'last' taken by the test (as root, before the child becomes nobody), the port then
// announced, and the image fetched from it.
TEST(ListenerThroughHelper, ANormalUserGetsTheFirstFreePortFrom69AndTheDeviceFetchesThere)
{
    HelperCopy helper(true);
    struct Case {
        int lastTaken;  // 68: none
        const char* port;
    };
    // 88 is kerberos's in the services list: after 69 to 87 in use, the next port given out is 89.
    for (Case c : {Case{68, "port 69"}, Case{87, "port 89"}}) {
        SCOPED_TRACE(c.port);
        ChildOptions options;
        options.captureTrace = true;
        ChildOutcome outcome = RunInChild(
            [&] {
                std::vector<std::unique_ptr<Peer>> taken;
                for (int port = 69; port <= c.lastTaken; ++port) {
                    taken.push_back(std::make_unique<Peer>("127.0.0.1", static_cast<std::uint16_t>(port)));
                }
                DropToNobody();
                UsePortHelper(helper.path.c_str());
                StartListener();
                for (;;) {
                    Sleep(10);
                }
            },
            [] {
                if (headless::WaitForDialog(IDD_WAITING, 5000) == nullptr) {
                    Fail("no Waiting dialog");
                }
                std::uint16_t port = WaitForPort();
                Peer device("127.0.0.1");
                device.Send(Loopback, port, Request(1, Announced, "octet", {"blksize", "1024"}));
                Script script;
                script.timeLimitMs = 10000;
                Outcome out = RunClient(device, Loopback, port, script);
                Note(out.finished && out.file == TestImage() ? "downloaded" : "download failed");
                ExitProcess(0);
            },
            options);
        EXPECT_TRUE(outcome.exited) << outcome.transcript;
        InOrder(outcome.transcript, {"no right of its own", c.port, "downloaded"});
        EXPECT_NE(outcome.transcript.find("trace: port helper: bound 127.0.0.1:" + std::string(c.port + 5)),
                  std::string::npos)
            << outcome.transcript;
        if (c.lastTaken == 87) {
            EXPECT_NE(outcome.transcript.find("trace: port helper: service UDP port 88 belongs to kerberos"),
                      std::string::npos)
                << outcome.transcript;
        }
    }
}

// No helper, or one without the capability: the listener finds no port and says so, as a tool
// without the right always did; a helper without the right is asked once, not for every port.
TEST(ListenerThroughHelper, WithoutAHelperThatHoldsTheRightTheBindFails)
{
    HelperCopy helper(false);
    for (const char* path : {static_cast<const char*>(nullptr), helper.path.c_str()}) {
        SCOPED_TRACE(path == nullptr ? "no helper" : "helper without the capability");
        ChildOptions options;
        options.captureTrace = true;
        ChildOutcome outcome = RunInChild(
            [&] {
                DropToNobody();
                UsePortHelper(path);
                StartListener();
                Note("returned");
            },
            [] {
                HWND box = headless::WaitForMessageBox(5000);
                if (box == nullptr) {
                    Fail("no failure box");
                }
                Note("box " + headless::MessageBoxText(box));
                headless::DismissMessageBox(box);
            },
            options);
        EXPECT_TRUE(outcome.exited) << outcome.transcript;
        InOrder(outcome.transcript, {"no right of its own", std::string("box ") + ListenerBindFailure});
        std::size_t asked = 0;
        for (std::size_t at = outcome.transcript.find("trace: port helper: "); at != std::string::npos;
             at = outcome.transcript.find("trace: port helper: ", at + 1)) {
            ++asked;
        }
        EXPECT_EQ(asked, path == nullptr ? 0u : 1u) << outcome.transcript;
        if (path != nullptr) {
            EXPECT_NE(outcome.transcript.find("trace: port helper: no-right UDP port 69: Permission denied"),
                      std::string::npos)
                << outcome.transcript;
        }
    }
}

}  // namespace
