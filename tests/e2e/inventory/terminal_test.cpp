// --scan in a real terminal (tmux): the password asked without echo for --user, the one progress
// line that updates in place and is gone at the end, and Ctrl-C typed at the keyboard.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/e2e/unattended/fixture.h"
#include "tests/support/tmux_terminal.h"

namespace {

using namespace unattended_fixture;

int LinesStartingWith(const std::string& screen, const std::string& start)
{
    std::istringstream lines(screen);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.rfind(start, 0) == 0 ? 1 : 0;
    }
    return count;
}

TEST(ScanTerminal, AsksThePasswordKeepsOneProgressLineAndCtrlCListsWhatWasFound)
{
    // 10.9.0.0/20 routed to loopback with three devices present: the rest is silent, so the scan
    // would take some 32 rounds of 1 s.
    ASSERT_EQ(std::system("ip addr add 10.9.0.1/20 dev lo noprefixroute && ip route add 10.9.0.0/20 dev lo && "
                          "ip addr add 10.9.0.10/32 dev lo && ip addr add 10.9.0.11/32 dev lo && "
                          "ip addr add 10.9.0.12/32 dev lo"),
              0);
    auto open = StartDevice("10.9.0.10", {"--password", "", "--firmware-version", "4.1.10"});
    auto locked = StartDevice("10.9.0.11", {"--firmware-version", TargetVersion});
    auto phone = StartDevice("10.9.0.12", {"--password", "", "--product-name", "Teloq-300"});

    TmuxTerminal terminal("scan", 120, 32);
    terminal.Type("cd " + MadePackages().folder + " && env -u TELOQ_PASSWORD " + MadePackages().single +
                  " --scan 10.9.0.0/20 --user admin; echo status=$?");
    terminal.Keys("Enter");
    std::string screen = terminal.WaitForText("Password of admin for the devices that ask:");
    ASSERT_NE(screen.find("Password of admin for the devices that ask:"), std::string::npos) << screen;
    terminal.Type(Password);
    terminal.Keys("Enter");

    screen = terminal.WaitForText("3 found, ", 10000);
    ASSERT_EQ(LinesStartingWith(screen, "scanning: "), 1) << screen;
    EXPECT_EQ(screen.find(Password), std::string::npos) << "the password was echoed:\n" << screen;
    std::string later = terminal.WaitFor([&screen](const std::string& now) { return now != screen; }, 5000);
    EXPECT_EQ(LinesStartingWith(later, "scanning: "), 1) << later;

    terminal.Keys("C-c");
    screen = terminal.WaitForText("\nstatus=", 10000);
    EXPECT_NE(screen.find("status=1"), std::string::npos) << screen;
    EXPECT_NE(screen.find("interrupted: the devices found until then are listed"), std::string::npos) << screen;
    EXPECT_EQ(LinesStartingWith(screen, "scanning: "), 0) << screen;
    EXPECT_NE(screen.find("10.9.0.10  Teloq-4400  4.1.10"), std::string::npos) << screen;
    EXPECT_NE(screen.find("10.9.0.11  Teloq-4400  " + TargetVersion), std::string::npos) << screen;
    EXPECT_NE(screen.find("10.9.0.12  Teloq-300"), std::string::npos) << screen;
    EXPECT_NE(screen.find("3 found in 10.9.0.0/20"), std::string::npos) << screen;
    EXPECT_EQ(screen.find(Password), std::string::npos) << screen;
    EXPECT_NE(locked->Transcript().find("auth=ok"), std::string::npos);
}

}  // namespace
