// The console on Windows: a password read without echo, the console's width.
#include <atomic>
#include <cstdio>

#include "platform/platform.h"
#include "unattended/console.h"

namespace {

// The input mode before echo was turned off; restored at the process end.
DWORD savedMode = 0;
std::atomic<bool> reading{false};

}  // namespace

std::string ReadPasswordWithoutEcho(const std::string& prompt)
{
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    GetConsoleMode(input, &savedMode);
    reading.store(true);
    SetConsoleMode(input, savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::string password;
    char c = 0;
    DWORD got = 0;
    while (ReadFile(input, &c, 1, &got, nullptr) && got == 1 && c != '\n' && c != '\r') {
        password += c;
    }
    // The console hands over CR LF: the LF left behind is taken too.
    if (c == '\r') {
        ReadFile(input, &c, 1, &got, nullptr);
    }
    SetConsoleMode(input, savedMode);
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
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedMode);
    }
}

namespace {

HANDLE HandleOf(std::FILE* stream)
{
    return GetStdHandle(stream == stdin ? STD_INPUT_HANDLE : stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

bool IsTerminal(std::FILE* stream)
{
    DWORD mode = 0;
    return GetConsoleMode(HandleOf(stream), &mode) != 0;
}

bool TerminalSize(std::FILE* stream, int* rows, int* columns)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(HandleOf(stream), &info)) {
        return false;
    }
    *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    *columns = info.srWindow.Right - info.srWindow.Left + 1;
    return true;
}

// A console that does not read escape sequences: spaces over the rest of the line, then back.
std::string EraseRestOfLine(std::size_t written, std::size_t columns)
{
    if (written >= columns) {
        return "";
    }
    return std::string(columns - written, ' ') + "\r";
}

long CurrentProcessId()
{
    return static_cast<long>(GetCurrentProcessId());
}
