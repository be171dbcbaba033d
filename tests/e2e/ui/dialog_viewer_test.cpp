// The dialog viewer in a real terminal (tmux, 100 x 32): every dialog's texts on the screen, its keys
// and close box, and a usable terminal after any end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/backends/terminal/screen_checks.h"
#include "tests/support/tmux_terminal.h"
#include "tests/unit/ui/text_lines.h"
#include "tftp/listener.h"
#include "ui/texts.h"

using screen_checks::Shows;
using screen_checks::ShowsWordsInOrder;

namespace {

// One tmux server of our own (its own socket), with one 100 x 32 window running a plain shell.
struct Terminal {
    // The shell lives 90 seconds at most: with it the session and the server end, even when this
    // test is killed before its destructor runs.
    std::string tmux = tmux_terminal::StartServer(
        "teloq-viewer", "-x 100 -y 32 -s viewer \"env PS1='ready$ ' timeout 90 bash --norc --noprofile -i\"");

    Terminal()
    {
        WaitFor([](const std::string& screen) { return screen.find("ready$") != std::string::npos; });
    }
    ~Terminal() { tmux_terminal::Shell(tmux + " kill-server 2>/dev/null"); }

    std::string Screen() { return tmux_terminal::Shell(tmux + " capture-pane -p -t viewer"); }
    void Keys(const std::string& keys) { tmux_terminal::Shell(tmux + " send-keys -t viewer " + keys); }
    void Type(const std::string& text)
    {
        tmux_terminal::Shell(tmux + " send-keys -t viewer -l " + tmux_terminal::Quoted(text));
    }

    // Polls the screen for at most ten seconds; returns the last screen seen.
    std::string WaitFor(const std::function<bool(const std::string&)>& condition)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string screen = Screen();
        while (!condition(screen) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            screen = Screen();
        }
        return screen;
    }
};

// The shell's prompt on the last line with text: the viewer has ended.
bool AtPrompt(const std::string& screen)
{
    std::size_t end = screen.find_last_not_of(" \n");
    if (end == std::string::npos) return false;
    std::size_t start = screen.rfind('\n', end);
    std::string last = screen.substr(start == std::string::npos ? 0 : start + 1,
                                     end + 1 - (start == std::string::npos ? 0 : start + 1));
    return last == "ready$";
}

struct Case {
    int templateId;
    std::vector<std::string> lines;  // each whole on one row
    std::string label;               // a wrapping label's text, every word on the screen
    std::string typed;               // typed into the focused control
    std::string key;                 // then this key
    std::string ending;              // printed by the viewer at a modal dialog's end; empty: the failure box
};

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<std::string> NonEmpty(const char* text)
{
    std::vector<std::string> lines;
    for (const std::string& line : ui_test::SplitCrLf(text))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(DialogViewer, EveryDialogShowsItsTextsWholeAndEndsCleanly)
{
    const std::vector<std::string> confirmFields = {"Serial Number",     "MAC Address",  "Software Version",
                                                    "Hardware Version",  "Product Name", "TQ44A0012345",
                                                    "00:1A:2B:3C:4D:5E", "Upgrade",      "Cancel"};
    const Case cases[] = {
        {139, Join({{"Teloq-4400 Firmware Upgrade", "Continue", "Cancel"}, NonEmpty(UpgradeWarningText)}), "", "",
         "Enter", "dialog 139 ended with 0"},
        {101,
         Join({{"Teloq-4400 Firmware Upgrade", "Version 4.1.15", "Your IP Address", "192.168.1.20"},
               NonEmpty(UpgradeIntroText),
               NonEmpty(AdapterAddressHelpText)}),
         "", "10.1.0.99", "Enter", "device 10.1.0.99, file name /teloq"},
        {305, Join({{"Teloq-4400 Firmware Upgrade"}, NonEmpty(PhoneAddressHelpText)}), "", "", "Escape",
         "dialog 305 ended with 0"},
        {103, Join({{"Confirm Upgrade to Ver. 4.1.15"}, confirmFields, NonEmpty(ConfirmNoticeText)}), "", "", "Enter",
         "dialog 103 ended with 1"},
        {304,
         Join({{"Confirm Upgrade to Ver. 4.1.15", "is older than 3.1.4, this upgrade procedure", "slightly longer."},
               confirmFields,
               NonEmpty(ConfirmNoticeText)}),
         "", "", "Escape", "dialog 304 ended with 0"},
        {104, Join({{"Enter Password Information", "User", "Password", "admin"}, NonEmpty(PasswordNoticeText)}), "",
         "secret", "Enter", "dialog 104 ended with 1"},
        {111, Join({{"Teloq@10.1.0.123 Upgrade Successful!", "4.1.15", "OK"}, NonEmpty(SuccessNoticeText)}), "", "",
         "Enter", "dialog 111 ended with 1"},
        {105, {"Connecting with Teloq@10.1.0.123", "Cancel"}, "", "", "C-c", ""},
        {114, {"Waiting For Firmware Download Request From Teloq", "Cancel"}, WaitingText, "", "C-c", ""},
        {110,
         {"Uploading Target Firmware to Teloq@10.1.0.123 393216/1048576 Bytes", "Cancel"},
         "Please do not unplug the power of your Teloq until the Status Light stops blinking",
         "",
         "C-c",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateId);
        Terminal terminal;
        terminal.Type(std::string(TELOQ_DIALOG_VIEWER) + " " + std::to_string(c.templateId));
        terminal.Keys("Enter");
        std::string screen = terminal.WaitFor([&](const std::string& s) { return Shows(s, c.lines.front()); });
        screen = terminal.WaitFor([&](const std::string& s) {
            for (const std::string& line : c.lines)
                if (!Shows(s, line)) return false;
            return c.label.empty() || ShowsWordsInOrder(s, c.label);
        });
        for (const std::string& line : c.lines) EXPECT_TRUE(Shows(screen, line)) << line << "\n" << screen;
        if (!c.label.empty()) {
            EXPECT_TRUE(ShowsWordsInOrder(screen, c.label)) << screen;
        }

        if (!c.typed.empty()) terminal.Type(c.typed);
        terminal.Keys(c.key);
        if (c.ending.empty()) {
            screen = terminal.WaitFor([](const std::string& s) { return Shows(s, "Upgrade Failed: User Abort"); });
            EXPECT_TRUE(Shows(screen, "Upgrade Failed: User Abort")) << screen;
            EXPECT_TRUE(Shows(screen, "Teloq Firwmare Upgrade Error")) << screen;
            terminal.Keys("Enter");
        } else {
            screen = terminal.WaitFor([&](const std::string& s) { return Shows(s, c.ending); });
            EXPECT_TRUE(Shows(screen, c.ending)) << screen;
        }
        // Back at the prompt with a terminal that echoes what is typed.
        screen = terminal.WaitFor(AtPrompt);
        EXPECT_TRUE(AtPrompt(screen)) << screen;
        terminal.Type("echo viewer-$((6*7))");
        terminal.Keys("Enter");
        screen = terminal.WaitFor([](const std::string& s) { return Shows(s, "viewer-42"); });
        EXPECT_TRUE(Shows(screen, "echo viewer-$((6*7))")) << screen;
        EXPECT_TRUE(Shows(screen, "\nviewer-42")) << screen;
    }
}

}  // namespace
