// What an unattended run writes: the JSON log (one object a line per event, with its time), the
// progress line on a terminal, and the closing message.
#pragma once

#include <string>

#include "unattended/json.h"

struct RunLogSettings {
    std::string device;         // every event names it
    std::string logPath;        // "" no log, "-" standard output, else a file (created or truncated)
    bool progressLine = false;  // one updating line on standard error (a terminal)
};

// Opens the log; false (with the reason) when the file cannot be written.
bool OpenRunLog(const RunLogSettings& settings, std::string* error);
// Writes one event: {"time":"2026-12-30T10:50:01.123Z","device":"...","event":NAME, then fields}.
// Nothing after the outcome event.
void LogEvent(const std::string& name, const JsonObject& fields = JsonObject());
// Replaces the progress line (a no-op without one). What is shown of it passes the display rule
// (platform/display_text.h), as does every text said to the person.
void ShowProgress(const std::string& text);
// Writes the text over the current line of standard error, a terminal or console: back to the
// line's start, the text cut to its width (so that it never wraps), the rest of the old line erased
// (by an escape sequence, or by spaces on a console that reads none). "" erases the line.
void OverwriteTerminalLine(const std::string& text);
// Ends the progress line so that other output starts on a line of its own.
void EndProgress();
// Text for a person, ended by a line feed: standard output, or standard error for a failure or when
// the log goes to standard output.
void SayToPerson(const std::string& text, bool failure = false);
// Seconds since the log was opened.
double RunSeconds();
// The current time as the log writes it: UTC, milliseconds, ISO 8601.
std::string LogTimestamp();
