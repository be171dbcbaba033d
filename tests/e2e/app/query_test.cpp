// The packaged tool in a real terminal (tmux, 100 x 32) against the simulated device with a password,
// in a private network: warning, address, Connecting, password, the confirm dialog with the five values.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/tmux_terminal.h"

namespace {

class PackagedTool : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/teloq-query-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        work = name;
        using tmux_terminal::Shell;
        Shell(std::string(TELOQ_SAMPLE_IMAGE) + " --firmware-version 4.1.15 --output " + work + "/target.img");
        Shell(std::string(TELOQ_PACKAGE) + " --allow-debug-tool --target " + work + "/target.img --output " + work +
              "/teloq-upgrade");
        ASSERT_EQ(access((work + "/teloq-upgrade").c_str(), X_OK), 0);
        // Inside the private network: the device in the background, the tool in the foreground,
        // then the device ended by its id.
        std::ofstream script(work + "/run.sh");
        script << "ip link set lo up\n"
               << TELOQ_DEVICE << " --address 127.0.0.2 --password teloq --firmware-version 4.1.10 --serial TQ4400-0042"
               << " --mac 00:0E:08:AB:CD:EF --hardware 2.1 --max-seconds 120 > " << work << "/device.log 2>&1 &\n"
               << "device=$!\n"
               << "for i in $(seq 100); do grep -q '^listening' " << work << "/device.log && break; sleep 0.05; done\n"
               << work << "/teloq-upgrade\n"
               << "echo tool-ended-$?\n"
               << "kill $device\n";
    }
    void TearDown() override { tmux_terminal::Shell("rm -rf " + work); }

    std::string DeviceLog() { return tmux_terminal::Shell("cat " + work + "/device.log"); }

    std::string work;
};

TEST_F(PackagedTool, WarningToConfirmWithThePassword)
{
    TmuxTerminal terminal("query");
    terminal.Type("unshare -rn bash " + work + "/run.sh");
    terminal.Keys("Enter");

    std::string screen = terminal.WaitForText("Continue");
    ASSERT_NE(screen.find("Teloq-4400 Firmware Upgrade"), std::string::npos) << screen;
    // The focus starts on Cancel, the default button; Tab moves it to Continue.
    terminal.Keys("Tab");
    terminal.Keys("Enter");

    screen = terminal.WaitForText("Your IP Address");
    ASSERT_NE(screen.find("127.0.0.1"), std::string::npos) << screen;
    terminal.Type("127.0.0.2");
    terminal.Keys("Enter");

    screen = terminal.WaitForText("Enter Password Information");
    ASSERT_NE(screen.find("admin"), std::string::npos) << screen;
    // The focus starts in the password field, below the offered user name.
    terminal.Type("teloq");
    terminal.Keys("Enter");

    screen = terminal.WaitForText("Confirm Upgrade");
    for (const char* value : {"Teloq-4400", "TQ4400-0042", "00:0E:08:AB:CD:EF", "4.1.10", "2.1"})
        EXPECT_NE(screen.find(value), std::string::npos) << value << "\n" << screen;
    terminal.Keys("Escape");

    screen = terminal.WaitForText("Upgrade Failed: User Abort");
    EXPECT_NE(screen.find("Teloq Firwmare Upgrade Error"), std::string::npos) << screen;
    terminal.Keys("Enter");
    screen = terminal.WaitForText("tool-ended-0");
    EXPECT_NE(screen.find("tool-ended-0"), std::string::npos) << screen;

    const std::string log = DeviceLog();
    EXPECT_NE(log.find("auth=none"), std::string::npos) << log;
    EXPECT_NE(log.find("auth=ok"), std::string::npos) << log;
}

}  // namespace
