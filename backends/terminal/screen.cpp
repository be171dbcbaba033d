// The terminal backend: sets up the terminal, runs the input thread, and restores it at the end.
#include <termios.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncurses.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstring>
#include <mutex>
#include <thread>

#include "backends/terminal/start.h"
#include "backends/terminal/terminal.h"
#include "platform/process_end.h"
#include "platform/window_model.h"

namespace {

// Guards every curses call. Held by the input thread while it draws or waits up to one poll for a
// key; taken, and kept, by the process end when it restores the terminal.
std::mutex cursesLock;
// Set by the process end before it asks for cursesLock; the input thread, which reads it before and
// under the lock, then makes no more curses calls and leaves the lock to the process end.
std::atomic<bool> stopped{false};
// Written once before the input thread starts; read by the process end.
termios savedTerminal{};
bool haveSavedTerminal = false;
// Set by any thread that changes the window model; cleared by the input thread when it draws.
std::atomic<bool> dirty{true};

constexpr int pollMs = 25;

struct TerminalScreen final : Backend {
    void Changed() override { dirty = true; }
    bool Interactive() override { return true; }
};

void WriteAll(const char* text)
{
    for (std::size_t left = std::strlen(text); left > 0;) {
        ssize_t written = write(STDOUT_FILENO, text, left);
        if (written <= 0) {
            return;
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Runs at the process end on whichever thread ends it, possibly while other threads are blocked in
// socket calls: leaves the terminal as it was before the tool started.
void RestoreTerminal()
{
    static std::atomic<bool> restored{false};
    if (restored.exchange(true)) {
        return;
    }
    // Said first, so that the input thread does not take the lock again after its current poll or
    // drawing, which is as long as it holds it.
    stopped = true;
    // Asked for by polling rather than by a timed wait: the thread sanitizer does not see the hand-over
    // of the clock-based wait that a timed mutex uses, and reports the curses calls on both sides.
    bool locked = cursesLock.try_lock();
    for (int waitedMs = 0; !locked && waitedMs < 500; ++waitedMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        locked = cursesLock.try_lock();
    }
    if (locked) {
        endwin();
    } else {
        // Mouse reporting off, cursor on, back to the normal screen.
        WriteAll("\033[?1000l\033[?1002l\033[?1006l\033[?25h\033[?1049l");
    }
    if (haveSavedTerminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    }
    // The lock stays taken: nothing may draw again before the process ends.
}

int ReadNextKey()
{
    nodelay(stdscr, TRUE);
    int key = getch();
    nodelay(stdscr, FALSE);
    timeout(pollMs);
    return key == ERR ? -1 : key;
}

// A new terminal size re-centres every window: each moves by the change of its centred position, so a
// dialog centred on the old screen is centred on the new one, and a message box stays over its owner.
void UpdateScreenSize()
{
    ModelGuard lock(ModelLock());
    int oldColumns = ScreenColumnsLocked();
    int oldRows = ScreenRowsLocked();
    SetScreenSizeLocked(COLS, LINES);
    int columns = ScreenColumnsLocked();
    int rows = ScreenRowsLocked();
    for (Window* window : TopLevels()) {
        RECT& r = window->rect;
        int width = r.right - r.left;
        int height = r.bottom - r.top;
        int dx = ((columns - width) >> 1) - ((oldColumns - width) >> 1);
        int dy = ((rows - height) >> 1) - ((oldRows - height) >> 1);
        r = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    }
}

void InputLoop()
{
    while (!stopped) {
        int key = ERR;
        {
            std::lock_guard<std::mutex> guard(cursesLock);
            if (stopped) {
                return;
            }
            if (dirty.exchange(false)) {
                DrawScreen();
            }
            key = getch();
            if (key == KEY_RESIZE) {
                UpdateScreenSize();
                dirty = true;
                continue;
            }
            if (key == KEY_MOUSE) {
                MEVENT event{};
                if (getmouse(&event) == OK && (event.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) != 0) {
                    HandleClick(event.x, event.y);
                }
                continue;
            }
            if (key != ERR) {
                HandleKey(key, ReadNextKey);
            }
        }
        // Give the other threads a moment at the lock between polls.
        std::this_thread::yield();
    }
}

}  // namespace

Backend* StartTerminalBackend()
{
    std::setlocale(LC_ALL, "");
    haveSavedTerminal = tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        return nullptr;
    }
    set_term(screen);
    // A terminal that cannot move its cursor (TERM=dumb) cannot show a dialog.
    char cursorMove[] = "cup";
    char* cup = tigetstr(cursorMove);
    if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
        endwin();
        delscreen(screen);
        if (haveSavedTerminal) {
            tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        }
        return nullptr;
    }
    AddProcessEndHook(RestoreTerminal);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    mousemask(BUTTON1_PRESSED | BUTTON1_CLICKED, nullptr);
    mouseinterval(0);
    curs_set(0);
    timeout(pollMs);
    SetUpColours();
    UpdateScreenSize();
    static TerminalScreen backend;
    std::thread(InputLoop).detach();
    return &backend;
}
