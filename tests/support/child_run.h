// Runs the tool (or a part of it) in a child process with the headless backend, while a driver
// thread in the same child works the dialogs; collects what the driver noted and how the child ended.
#pragma once

#include <functional>
#include <string>

struct ChildOutcome {
    bool exited = false;  // ended by exit (ExitProcess included), not by a signal
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;   // killed by the parent at the time limit
    std::string transcript;  // the lines of Note(), trace lines when asked for, and the Fail() text
};

struct ChildOptions {
    int timeLimitMs = 60000;
    bool captureTrace = false;  // trace lines go into the transcript as "trace: ..."
    int screenColumns = 100;
    int screenRows = 32;
};

// In the child: headless::Start(), the tool's resource script, the trace sink; then driver() on a
// second thread and tool() on the main thread. When tool() returns, the child ends with exit code 0
// (as the entry point's return would). A driver that returns leaves the tool running.
ChildOutcome RunInChild(const std::function<void()>& tool, const std::function<void()>& driver,
                        const ChildOptions& options = {});

// Driver side: one line into the transcript.
void Note(const std::string& line);
// Driver side: records the fault and ends the child at once with exit code 99.
[[noreturn]] void Fail(const std::string& why);
