// The unattended mode in a real terminal (tmux): the password prompt without echo, the one
// progress line that updates in place, the fleet's live lines, Ctrl-C typed at the keyboard, and a
// device's escape sequences shown as text in every line the mode prints.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/e2e/unattended/fixture.h"
#include "tests/support/tmux_terminal.h"

namespace {

using namespace unattended_fixture;

// The screen's lines that start with the text (after the password prompt, if there is one).
int LinesStartingWith(std::string screen, const std::string& start)
{
    if (std::size_t prompt = screen.find("Password for "); prompt != std::string::npos) {
        screen = screen.substr(screen.find('\n', prompt) + 1);
    }
    std::istringstream lines(screen);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.rfind(start, 0) == 0 ? 1 : 0;
    }
    return count;
}

TEST(UnattendedTerminal, AsksThePasswordWithoutEchoThenKeepsOneProgressLine)
{
    auto device = StartDevice("127.0.0.2");
    TmuxTerminal terminal("unattended");
    terminal.Type("cd " + MadePackages().folder + " && env -u TELOQ_PASSWORD " + MadePackages().single +
                  " --device 127.0.0.2 --yes; echo status=$?");
    terminal.Keys("Enter");
    // (The screen as tmux gives it has no blanks at the ends of lines.)
    std::string screen = terminal.WaitForText("Password for admin@127.0.0.2:");
    ASSERT_NE(screen.find("Password for admin@127.0.0.2:"), std::string::npos) << screen;
    terminal.Type(Password);
    terminal.Keys("Enter");

    screen = terminal.WaitForText("settling target", 20000);
    ASSERT_NE(screen.find("settling target"), std::string::npos) << screen;
    EXPECT_EQ(screen.find(Password), std::string::npos) << "the password was echoed:\n" << screen;
    EXPECT_EQ(LinesStartingWith(screen, "127.0.0.2  "), 1) << screen;
    // The line moves on in place: its seconds count up while it stays the only one.
    std::string later = terminal.WaitFor([&screen](const std::string& now) { return now != screen; }, 5000);
    EXPECT_NE(later, screen);
    EXPECT_EQ(LinesStartingWith(later, "127.0.0.2  "), 1) << later;

    screen = terminal.WaitForText("\nstatus=", 60000);
    EXPECT_NE(screen.find("upgraded Teloq-4400 at 127.0.0.2 from 4.1.10 to 4.1.15\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("status=0"), std::string::npos) << screen;
    EXPECT_EQ(LinesStartingWith(screen, "127.0.0.2  "), 1) << screen;
    EXPECT_EQ(screen.find(Password), std::string::npos) << screen;
    EXPECT_NE(device->Transcript().find("auth=ok"), std::string::npos);
}

TEST(UnattendedTerminal, FleetShowsALinePerRunningDeviceAndCtrlCEndsThemAll)
{
    std::vector<std::unique_ptr<DeviceRun>> devices;
    std::string list;
    for (int i = 2; i <= 4; ++i) {
        devices.push_back(StartDevice("127.0.0.6" + std::to_string(i)));
        list += "127.0.0.6" + std::to_string(i) + "\n";
    }
    WriteFile(MadePackages().folder + "/terminal.csv", list);
    TmuxTerminal terminal("unattended-fleet", 100, 32);
    terminal.Type("cd " + MadePackages().folder + " && " + MadePackages().single +
                  " --devices terminal.csv --password-file password --yes --parallel 3; echo status=$?");
    terminal.Keys("Enter");
    std::string screen = terminal.WaitFor(
        [](const std::string& s) {
            return s.find("0 of 3 done, 3 running") != std::string::npos && LinesStartingWith(s, "127.0.0.6") == 3 &&
                   s.find("settling target") != std::string::npos &&
                   s.find("settling target") != s.rfind("settling target");
        },
        30000);
    ASSERT_NE(screen.find("0 of 3 done, 3 running"), std::string::npos) << screen;
    EXPECT_EQ(LinesStartingWith(screen, "127.0.0.6"), 3) << screen;

    terminal.Keys("C-c");
    screen = terminal.WaitForText("\nstatus=", 30000);
    EXPECT_NE(screen.find("status=1"), std::string::npos) << screen;
    EXPECT_NE(screen.find("0 of 3 succeeded"), std::string::npos) << screen;
    for (int i = 2; i <= 4; ++i) {
        std::smatch row;
        std::string address = "127\\.0\\.0\\.6" + std::to_string(i);
        EXPECT_TRUE(std::regex_search(screen, std::regex("\n" + address + " +4\\.1\\.10 +interrupted ")))
            << address << "\n"
            << screen;
    }
}

// A device whose product name would set the pane's title and colour the screen: the single run's
// message and the fleet's lines and summary show it as text, and the terminal stays as it was.
TEST(UnattendedTerminal, DeviceEscapeSequencesNeverReachTheTerminal)
{
    const std::string product =
        "Teloq\x1b]2;pwned\x07\x1b[41mred\x1b[0m\xc2\x9b"
        "1m";
    std::vector<std::unique_ptr<DeviceRun>> devices;
    for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
        devices.push_back(StartDevice(address, {"--product-name", product}));
    }
    WriteFile(MadePackages().folder + "/hostile-terminal.csv", "127.0.0.2\n127.0.0.3\n");
    struct Run {
        const char* what;
        std::string options;
        std::string said;
    };
    const Run runs[] = {
        {"one device", "--device 127.0.0.2", "dry run: would upgrade Teloq\xef\xbf\xbd]2;pwned"},
        {"a fleet", "--devices hostile-terminal.csv", "2 of 2 succeeded"},
    };
    for (const Run& run : runs) {
        TmuxTerminal terminal("unattended-hostile", 100, 32);
        const std::string title = terminal.Title();
        terminal.Type("cd " + MadePackages().folder + " && " + MadePackages().single + " " + run.options +
                      " --password-file password --dry-run; echo status=$?");
        terminal.Keys("Enter");
        std::string screen = terminal.WaitForText("\nstatus=", 30000);
        EXPECT_NE(screen.find("status=0"), std::string::npos) << run.what << "\n" << screen;
        EXPECT_NE(screen.find(run.said), std::string::npos) << run.what << "\n" << screen;
        EXPECT_NE(screen.find("Teloq\xef\xbf\xbd]2;pwned\xef\xbf\xbd\xef\xbf\xbd[41mred"), std::string::npos)
            << run.what << "\n"
            << screen;
        EXPECT_EQ(terminal.Title(), title) << run.what;
        std::string styled = terminal.StyledScreen();
        EXPECT_EQ(styled.find('\x1b'), std::string::npos) << run.what << ": the screen has colours\n" << styled;
    }
}

// The prompted password goes to each child through a pipe. When no child can be started (every
// fork fails), the runner reports each device and ends as usual, not killed by its own write.
TEST(UnattendedTerminal, AFleetWhoseForksFailReportsEachDevice)
{
    WriteFile(MadePackages().folder + "/no-fork.csv", "127.0.0.2\n127.0.0.3\n");
    TmuxTerminal terminal("unattended-no-fork");
    // A sanitizer's runtime would want to be loaded first; here it does not matter.
    terminal.Type("cd " + MadePackages().folder +
                  " && env -u TELOQ_PASSWORD LD_PRELOAD=" TELOQ_NO_FORK
                  " ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0 " +
                  MadePackages().single + " --devices no-fork.csv --yes; echo status=$?");
    terminal.Keys("Enter");
    std::string screen = terminal.WaitForText("Password for the devices without a password file of their own:");
    ASSERT_NE(screen.find("Password for the devices"), std::string::npos) << screen;
    terminal.Type(Password);
    terminal.Keys("Enter");
    screen = terminal.WaitForText("\nstatus=", 30000);
    EXPECT_NE(screen.find("status=1\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("0 of 2 succeeded"), std::string::npos) << screen;
    for (const char* address : {"127\\.0\\.0\\.2", "127\\.0\\.0\\.3"}) {
        EXPECT_TRUE(std::regex_search(
            screen, std::regex(std::string("\n") + address + " +- +failed +[0-9.]+  could not start a process for it")))
            << address << "\n"
            << screen;
    }
}

}  // namespace
