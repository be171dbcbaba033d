// The console on a POSIX terminal: a password read without echo, the terminal's width.
#include "unattended/console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

// Written by the reading thread before it turns echo off; read by RestoreEcho at the process end.
termios savedTerminal{};
std::atomic<bool> reading{false};

}  // namespace

std::string ReadPasswordWithoutEcho(const std::string& prompt)
{
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    tcgetattr(STDIN_FILENO, &savedTerminal);
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    reading.store(true);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::string password;
    for (char c; read(STDIN_FILENO, &c, 1) == 1 && c != '\n' && c != '\r';) {
        password += c;
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    reading.store(false);
    std::fputs("\n", stderr);
    return password;
}

bool ReadingPassword()
{
    return reading.load();
}

void RestoreEcho()
{
    if (reading.load()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    }
}

bool IsTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

bool TerminalSize(std::FILE* stream, int* rows, int* columns)
{
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) {
        return false;
    }
    *rows = size.ws_row;
    *columns = size.ws_col;
    return true;
}

std::string EraseRestOfLine(std::size_t, std::size_t)
{
    return "\x1b[K";
}

long CurrentProcessId()
{
    return static_cast<long>(getpid());
}
