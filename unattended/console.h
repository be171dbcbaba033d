// The terminal and the signals as the unattended mode uses them: a password read without echo,
// and the stop signals taken from their default handling.
#pragma once

#include <signal.h>

#include <string>

// Writes the prompt on standard error and reads one line from standard input (a terminal) with
// echo off; the terminal is as before afterwards, and also when the process ends meanwhile.
std::string ReadPasswordWithoutEcho(const std::string& prompt);
// True while ReadPasswordWithoutEcho waits for the line.
bool ReadingPassword();
// Turns echo back on if a password is being read; for the process end.
void RestoreEcho();
