// The terminal backend in a real terminal (tmux): drawing, focus, typing, two threads' dialogs,
// clicks, and a clean terminal after the process ends from a worker thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/support/tmux_terminal.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Resize(TmuxTerminal& terminal, int columns, int rows)
{
    tmux_terminal::Shell(terminal.tmux + " resize-window -t test -x " + std::to_string(columns) + " -y " +
                         std::to_string(rows));
}

// The screen row that holds the text, or an empty string.
std::string RowWith(const std::string& screen, const std::string& text)
{
    std::istringstream rows(screen);
    for (std::string row; std::getline(rows, row);) {
        if (row.find(text) != std::string::npos) {
            return row;
        }
    }
    return {};
}

// Each run has a tmux server of its own. On a busy machine a tmux server now and then fails to
// start ("server exited unexpectedly"); a run then tries a new one, at most three times.
int runCount = 0;

std::unique_ptr<TmuxTerminal> StartTerminal()
{
    std::unique_ptr<TmuxTerminal> terminal;
    for (int attempt = 0; attempt < 3; ++attempt) {
        terminal = std::make_unique<TmuxTerminal>("window" + std::to_string(++runCount));
        if (terminal->Screen().find("ready$") != std::string::npos) {
            break;
        }
    }
    return terminal;
}

struct DemoRun {
    std::unique_ptr<TmuxTerminal> started = StartTerminal();
    TmuxTerminal& terminal = *started;
    std::string resultFile = testing::TempDir() + "terminal_demo_" + std::to_string(getpid());

    DemoRun()
    {
        std::remove(resultFile.c_str());
        terminal.Type(std::string("LANG=C.UTF-8 ") + TELOQ_TERMINAL_DEMO + " " + resultFile);
        terminal.Keys("Enter");
    }
};

TEST(TerminalBackend, DialogsFocusTypingEnterAndACleanEnd)
{
    DemoRun run;
    TmuxTerminal& terminal = run.terminal;
    std::string screen = terminal.WaitFor([](const std::string& s) {
        return s.find("Terminal test") != std::string::npos && s.find("Second thread") != std::string::npos;
    });
    ASSERT_NE(screen.find("Terminal test"), std::string::npos) << screen;
    ASSERT_NE(screen.find("Second thread"), std::string::npos) << "the second thread's dialog at the same time\n"
                                                               << screen;
    EXPECT_NE(RowWith(screen, "Terminal test").find("[x]"), std::string::npos) << "caption with a close box";
    EXPECT_NE(RowWith(screen, "OK").find("<"), std::string::npos) << "the default button is marked\n" << screen;

    // A terminal too small for the dialogs shows them denser: the active one whole, in its middle,
    // with its caption and buttons; back at full size they are as before.
    Resize(terminal, 30, 10);
    screen = terminal.WaitFor([](const std::string& s) {
        return RowWith(s, "Terminal test").find("[x]") != std::string::npos &&
               RowWith(s, "OK").find("Cancel") != std::string::npos;
    });
    EXPECT_NE(RowWith(screen, "Terminal test").find("[x]"), std::string::npos) << "no caption at 30 x 10\n" << screen;
    EXPECT_NE(RowWith(screen, "OK").find("Cancel"), std::string::npos) << "no buttons at 30 x 10\n" << screen;
    Resize(terminal, 100, 32);
    screen = terminal.WaitForText("Terminal test");
    ASSERT_NE(screen.find("Terminal test"), std::string::npos) << "redrawn after the resize\n" << screen;

    // The focus starts in the first field; Tab moves it to the password field, typing is masked.
    terminal.Type("alice");
    terminal.Keys("Tab");
    terminal.Type("pw");
    screen =
        terminal.WaitFor([](const std::string& s) { return RowWith(s, "Secret").find("**") != std::string::npos; });
    EXPECT_NE(RowWith(screen, "Name").find("alice"), std::string::npos) << screen;
    EXPECT_NE(RowWith(screen, "Secret").find("**"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("pw"), std::string::npos) << "the password shows masked\n" << screen;

    // Tab onto a push button shows the focus there at once: the focused button is the marked one.
    // Shift-Tab brings the focus back to the password field.
    const auto cancelMarked = [](const std::string& s) {
        std::string row = RowWith(s, "OK ");
        return row.find('<') != std::string::npos && row.find('<') > row.find("OK");
    };
    terminal.Keys("Tab");
    terminal.Keys("Tab");
    screen = terminal.WaitFor(cancelMarked);
    EXPECT_TRUE(cancelMarked(screen)) << "the focus on Cancel is not shown\n" << screen;
    terminal.Keys("BTab");
    terminal.Keys("BTab");
    screen = terminal.WaitFor([&](const std::string& s) { return !cancelMarked(s); });
    EXPECT_FALSE(cancelMarked(screen)) << screen;

    // Enter in a field presses the default button; the dialog ends and so does the process.
    terminal.Keys("Enter");
    screen = terminal.WaitFor([](const std::string& s) { return s.find("Terminal test") == std::string::npos; });
    EXPECT_EQ(screen.find("Terminal test"), std::string::npos) << screen;
    screen = terminal.WaitFor([](const std::string& s) { return s.find("ready$") != std::string::npos; });
    EXPECT_NE(screen.find("ready$"), std::string::npos) << "the shell's prompt is back\n" << screen;
    EXPECT_EQ(ReadFile(run.resultFile), "result=1 name=alice\n");

    // The terminal works as before: typed text echoes and the command runs.
    terminal.Type("echo back-$((40+2))");
    terminal.Keys("Enter");
    screen = terminal.WaitForText("back-42");
    EXPECT_NE(screen.find("back-42"), std::string::npos) << screen;
    std::remove(run.resultFile.c_str());
}

TEST(TerminalBackend, TerminalThatCannotMoveItsCursorCountsAsNone)
{
    std::unique_ptr<TmuxTerminal> terminal = StartTerminal();
    terminal->Type(std::string("TERM=dumb ") + TELOQ_TERMINAL_DEMO + " /dev/null; echo ended with $?");
    terminal->Keys("Enter");
    std::string screen = terminal->WaitForText("ended with 0");
    EXPECT_NE(screen.find("needs a terminal"), std::string::npos) << screen;
    EXPECT_NE(screen.find("ended with 0"), std::string::npos) << screen;
}

// A press and release of the left button on the cell where target stands in the row that holds
// rowText, sent as the terminal's own mouse report would come.
bool ClickOn(TmuxTerminal& terminal, const std::string& rowText, const std::string& target)
{
    std::istringstream rows(terminal.Screen());
    int y = 0;
    for (std::string row; std::getline(rows, row); ++y) {
        std::size_t at = row.find(rowText);
        if (at == std::string::npos) {
            continue;
        }
        std::size_t byte = row.find(target, at);
        if (byte == std::string::npos) {
            return false;
        }
        int x = 0;  // the column in characters: the frame's lines take several bytes each
        for (std::size_t i = 0; i < byte; ++i) {
            x += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80 ? 1 : 0;
        }
        char hex[64];
        std::snprintf(hex, sizeof hex, "-H 1b 5b 4d 20 %02x %02x 1b 5b 4d 23 %02x %02x", x + 33, y + 33, x + 33,
                      y + 33);
        terminal.Keys(hex);
        return true;
    }
    return false;
}

struct EndCase {
    const char* name;
    const char* rowText;  // for a click: the row, and what to click in it; no row: the keys
    const char* target;   // or the keys by tmux's names
    const char* result;
};

TEST(TerminalBackend, TaskModalBoxBlocksOnlyItsOwnThread)
{
    DemoRun run;
    TmuxTerminal& terminal = run.terminal;
    std::string screen = terminal.WaitForText("Second thread");
    ASSERT_TRUE(ClickOn(terminal, "Box", "Box")) << screen;
    screen = terminal.WaitForText("Second box");
    ASSERT_NE(screen.find("Only this thread waits"), std::string::npos) << screen;
    // The box stands over the dialog that raised it: both frames share the top rows of the screen.
    std::istringstream rows(screen);
    int boxRow = -1;
    int row = 0;
    for (std::string line; std::getline(rows, line); ++row) {
        if (line.find("Second box") != std::string::npos) {
            boxRow = row;
        }
    }
    EXPECT_GT(boxRow, 0);
    EXPECT_LT(boxRow, 9) << screen;

    // The main thread's dialog still works: a click brings it up, typing and Enter end it.
    ASSERT_TRUE(ClickOn(terminal, "Name", "Name"));
    terminal.Type("carol");
    terminal.WaitFor([](const std::string& s) { return RowWith(s, "Name").find("carol") != std::string::npos; });
    terminal.Keys("Enter");
    screen = terminal.WaitForText("ready$");
    EXPECT_NE(screen.find("ready$"), std::string::npos) << screen;
    EXPECT_EQ(ReadFile(run.resultFile), "result=1 name=carol\n");
    std::remove(run.resultFile.c_str());
}

class TerminalEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(TerminalEnds, MouseAndCloseKeysReachTheDialog)
{
    const EndCase& c = GetParam();
    DemoRun run;
    TmuxTerminal& terminal = run.terminal;
    std::string screen = terminal.WaitForText("Terminal test");
    ASSERT_NE(screen.find("Second thread"), std::string::npos) << screen;
    terminal.Type("bob");
    terminal.WaitFor([](const std::string& s) { return RowWith(s, "Name").find("bob") != std::string::npos; });
    if (c.rowText == nullptr) {
        terminal.Keys(c.target);
    } else {
        ASSERT_TRUE(ClickOn(terminal, c.rowText, c.target)) << screen;
    }
    screen = terminal.WaitForText("ready$");
    EXPECT_NE(screen.find("ready$"), std::string::npos) << screen;
    EXPECT_EQ(ReadFile(run.resultFile), c.result);
    std::remove(run.resultFile.c_str());
}

INSTANTIATE_TEST_SUITE_P(Ends, TerminalEnds,
                         ::testing::Values(EndCase{"ClickOk", "OK", "OK", "result=1 name=bob\n"},
                                           EndCase{"ClickCancel", "OK", "Cancel", "result=2 name=bob\n"},
                                           EndCase{"ClickCloseBox", "Terminal test", "[x]", "result=2 name=bob\n"},
                                           EndCase{"CtrlC", nullptr, "C-c", "result=2 name=bob\n"},
                                           EndCase{"AltF4", nullptr, "M-F4", "result=2 name=bob\n"},
                                           EndCase{"Escape", nullptr, "Escape", "result=2 name=bob\n"}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
