// A real terminal for end-to-end tests: a tmux server of the test's own (its own socket) with one
// window (100 x 32 unless asked otherwise) running a plain shell; keys go in, the screen, the cursor
// and the pane's title come out.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace tmux_terminal {

inline std::string Shell(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// The text in single quotes for the shell.
inline std::string Quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Starts a tmux server on a socket of its own, named prefix-<pid>-<n>, running newSession (the
// arguments of new-session); returns the tmux command that reaches it. On a busy machine a new server
// now and then ends at once ("server exited unexpectedly", the only output new-session gives); then a
// server on a new socket is tried, three times at most.
inline std::string StartServer(const std::string& prefix, const std::string& newSession)
{
    // Counts the servers started; written and read by the test's thread only.
    static int serversStarted = 0;
    std::string tmux;
    for (int attempt = 0; attempt < 3; ++attempt) {
        tmux = "tmux -L " + prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++serversStarted);
        if (Shell(tmux + " -f /dev/null new-session -d " + newSession + " 2>&1").empty()) break;
    }
    return tmux;
}

}  // namespace tmux_terminal

struct TmuxTerminal {
    std::string tmux;

    explicit TmuxTerminal(const std::string& name, int columns = 100, int rows = 32)
        : tmux(tmux_terminal::StartServer("teloq-" + name,
                                          "-x " + std::to_string(columns) + " -y " + std::to_string(rows) +
                                              " -s test \"env PS1='ready$ ' bash --norc --noprofile\""))
    {
        WaitFor([](const std::string& screen) { return screen.find("ready$") != std::string::npos; });
    }
    // Ends the tmux server this object started (through its own socket), and with it the shell.
    ~TmuxTerminal() { tmux_terminal::Shell(tmux + " kill-server 2>/dev/null"); }
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    std::string Screen() { return tmux_terminal::Shell(tmux + " capture-pane -p -t test"); }
    // The screen with its colours and attributes as escape sequences.
    std::string StyledScreen() { return tmux_terminal::Shell(tmux + " capture-pane -p -e -t test"); }
    struct Cursor {
        int x = -1;
        int y = -1;
        bool visible = false;
    };
    Cursor CursorAt()
    {
        Cursor cursor;
        int flag = 0;
        std::string out = tmux_terminal::Shell(tmux + " display -p -t test '#{cursor_x} #{cursor_y} #{cursor_flag}'");
        if (std::sscanf(out.c_str(), "%d %d %d", &cursor.x, &cursor.y, &flag) == 3) cursor.visible = flag != 0;
        return cursor;
    }
    std::string Title() { return tmux_terminal::Shell(tmux + " display -p -t test '#{pane_title}'"); }
    void Resize(int columns, int rows)
    {
        tmux_terminal::Shell(tmux + " resize-window -t test -x " + std::to_string(columns) + " -y " +
                             std::to_string(rows));
    }
    // Keys by tmux's names ("Enter", "Tab", "BTab", "Escape", "C-c").
    void Keys(const std::string& keys) { tmux_terminal::Shell(tmux + " send-keys -t test " + keys); }
    // Text typed literally.
    void Type(const std::string& text)
    {
        tmux_terminal::Shell(tmux + " send-keys -t test -l " + tmux_terminal::Quoted(text));
    }

    // Polls the screen until the condition holds, at most timeLimitMs; returns the last screen seen.
    std::string WaitFor(const std::function<bool(const std::string&)>& condition, int timeLimitMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
        std::string screen = Screen();
        while (!condition(screen) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            screen = Screen();
        }
        return screen;
    }
    std::string WaitForText(const std::string& text, int timeLimitMs = 10000)
    {
        return WaitFor([&text](const std::string& screen) { return screen.find(text) != std::string::npos; },
                       timeLimitMs);
    }
};
