// A device whose page values carry a line feed, escape sequences, C1 control bytes and UTF-8: the
// real packaged tool in a real terminal (tmux, 80 x 24) shows them as text only. The confirm
// dialog's frame stays whole, nothing from the device reaches the terminal as a control sequence
// (the pane's title is untouched, the screen not cleared), and after Cancel the shell works as before.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/backends/terminal/screen_checks.h"
#include "tests/support/run_command.h"
#include "tests/support/simulated_device.h"
#include "tests/support/tmux_terminal.h"

using namespace screen_checks;

namespace {

const std::string placeholder = "\xEF\xBF\xBD";

class DeviceText : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string image = MakeSampleImage(scratch, "target.img", {"--firmware-version", "4.1.15"});
        CommandResult packaged =
            RunCommand({TELOQ_PACKAGE, "--allow-debug-tool", "--target", image, "--output", tool}, scratch.path);
        ASSERT_EQ(packaged.exitCode, 0) << packaged.err;
    }

    ScratchDirectory scratch;
    std::string tool = scratch / "teloq-upgrade";
};

TEST_F(DeviceText, HostileValuesAreDrawnAsTextAndTheFrameStaysWhole)
{
    SimulatedDevice device({"--address", "127.0.0.2", "--tftp-source", "127.0.0.2", "--serial",
                            "TLQ\x1b[2J\x1b]0;pwned\x07"
                            "42",
                            "--mac", "00:0E\n08:12", "--hardware",
                            "\xC2\x9B"
                            "31m\x9b"
                            "2.0\x1b[5m",
                            "--product-name", "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xC3"});
    ASSERT_TRUE(device.ok()) << device.Log();
    TmuxTerminal terminal("device-text", 80, 24);
    std::string titleBefore = terminal.Title();
    terminal.Type("LANG=C.UTF-8 " + tool + "; echo ended-$?");
    terminal.Keys("Enter");

    ASSERT_TRUE(Shows(terminal.WaitForText("Continue"), "Continue"));
    terminal.Keys("Tab");
    terminal.Keys("Enter");
    ASSERT_TRUE(Shows(terminal.WaitForText("Your IP Address"), "Your IP Address"));
    terminal.Type("127.0.0.2");
    terminal.Keys("Enter");

    std::string screen = terminal.WaitForText("Confirm Upgrade to Ver. 4.1.15", 20000);
    ASSERT_TRUE(Shows(screen, "Confirm Upgrade to Ver. 4.1.15")) << screen << device.Log();
    screen = terminal.WaitForText("Product Name");
    std::string problems;
    std::vector<Frame> frames = WholeFrames(screen, &problems);
    EXPECT_EQ(problems, "") << screen;
    ASSERT_EQ(frames.size(), 1u) << screen;
    // Each value on its own row, inside the frame, with placeholders where the device sent control
    // bytes, and UTF-8 as its characters (the wide ones taking two cells).
    EXPECT_TRUE(Shows(screen, "TLQ" + placeholder + "[2J" + placeholder + "]0;pwned" + placeholder + "42")) << screen;
    EXPECT_TRUE(Shows(screen, "00:0E" + placeholder + "08:12")) << screen;
    EXPECT_TRUE(Shows(screen, placeholder + "31m" + placeholder + "2.0" + placeholder + "[5m")) << screen;
    EXPECT_TRUE(Shows(screen, "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 " + placeholder)) << screen;
    for (const char* label : {"Serial Number", "MAC Address", "Hardware Version", "Product Name", "Software Version"}) {
        std::vector<std::string> rows = Rows(screen);
        for (int y = frames[0].top; y <= frames[0].bottom; ++y) {
            if (rows[static_cast<std::size_t>(y)].find(label) != std::string::npos) {
                EXPECT_EQ(
                    CellOfByte(rows[static_cast<std::size_t>(y)], rows[static_cast<std::size_t>(y)].rfind("\u2502")),
                    frames[0].right)
                    << "the value beside " << label << " moved the frame's edge\n"
                    << screen;
            }
        }
    }
    EXPECT_EQ(terminal.Title(), titleBefore) << "the device's escape sequence set the terminal's title";
    EXPECT_EQ(terminal.StyledScreen().find("\x1b[5m"), std::string::npos) << "the device's blink reached the terminal";

    // Tab over the value fields: the focus shows on each, and the frame stays whole.
    for (int i = 0; i < 8; ++i) {
        terminal.Keys("Tab");
        screen = terminal.WaitFor([](const std::string& s) { return Shows(s, "Product Name"); });
        std::string p;
        EXPECT_EQ(WholeFrames(screen, &p).size(), 1u) << screen;
        EXPECT_EQ(p, "");
        EXPECT_TRUE(terminal.CursorAt().visible) << "after " << i + 1 << " Tabs\n" << screen;
    }

    // Esc is Cancel: the failure box, then the tool ends and the shell is as before.
    terminal.Keys("Escape");
    screen = terminal.WaitForText("Upgrade Failed: User Abort");
    ASSERT_TRUE(Shows(screen, "Upgrade Failed: User Abort")) << screen;
    terminal.Keys("Enter");
    screen = terminal.WaitForText("ended-0");
    ASSERT_TRUE(Shows(screen, "ended-0")) << screen;
    terminal.Type("echo clean-$((40+2))");
    terminal.Keys("Enter");
    screen = terminal.WaitForText("clean-42");
    EXPECT_TRUE(Shows(screen, "\nclean-42")) << screen;
    EXPECT_EQ(terminal.Title(), titleBefore);
    EXPECT_EQ(device.Count("upgrade"), 0) << "cancelled before the upgrade request\n" << device.Log();
}

}  // namespace
