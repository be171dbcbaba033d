// The console as the unattended mode uses it: a password read without echo, the terminal's width,
// and this process's id. POSIX terminals in console.cpp, the Windows console in console_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Writes the prompt on standard error and reads one line from standard input (a terminal) with
// echo off; the terminal is as before afterwards, and also when the process ends meanwhile.
std::string ReadPasswordWithoutEcho(const std::string& prompt);
// True while ReadPasswordWithoutEcho waits for the line.
bool ReadingPassword();
// Turns echo back on if a password is being read; for the process end.
void RestoreEcho();

// True when the stream is a terminal (on Windows a console; the NUL device is none).
bool IsTerminal(std::FILE* stream);
// The rows and columns of the terminal or console the stream writes to; false when it is none.
bool TerminalSize(std::FILE* stream, int* rows, int* columns);
// What erases the rest of the line after the cursor, once a line of so many columns was written.
std::string EraseRestOfLine(std::size_t written, std::size_t columns);

// This process's id, as the system's tools show it.
long CurrentProcessId();
