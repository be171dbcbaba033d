// The fleet's child processes and the runner's own console, as each platform gives them: a child
// started with its arguments and its password through a pipe, what it writes read as it arrives,
// asked to stop or ended at once, and reaped; the stop requests (Ctrl-C) and the terminal the
// runner writes to. children_posix.cpp (fork, pipes, poll, signalfd, wait4) and children_win32.cpp
// (CreateProcessW, anonymous pipes, reader threads, console control events) implement it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace children {

// What follows --password-file on a child's command line when it gets a password: the pipe it
// reads it from ("/dev/fd/3", or "-" for its standard input).
extern const char PasswordArgument[];

// One child process, from its start to its reaping.
struct Child {
    long id = -1;                // its process id
    std::intptr_t process = -1;  // Windows: the handle of the process; unused on POSIX
    std::intptr_t out = -1;      // our end of its standard output (a descriptor or a handle); -1 at its end
    std::intptr_t err = -1;      // our end of its standard error; -1 at its end
    std::string outText;         // what arrived on its standard output and was not yet taken
    std::string errText;         // what arrived on its standard error and was not yet taken
    bool endedHard = false;      // EndHard was called
    double cpuSeconds = 0;       // Windows: its CPU time and peak memory as last seen while it ran
    long maxRssKib = 0;          // (Wine counts them only then); unused on POSIX
};

// How a child ended.
struct ChildEnd {
    bool exited = false;  // it ended by itself with the code; else it was ended (cause says how)
    int code = 0;
    std::string cause;  // when it did not exit by itself: "ended by signal 9" and the like
    double cpuSeconds = 0;
    long maxRssKib = 0;  // its peak memory (resident set, working set); 0 where unknown
};

// Starts arguments[0] with the arguments as its command line (arguments[1] onward), its standard
// output and error on pipes to this process, in a process group of its own so that a Ctrl-C on the
// terminal reaches the runner only. With a password, the child reads it as one line from the pipe
// that PasswordArgument names; else its standard input is empty. No other handle or descriptor of
// the runner is passed on. False when it could not be started (nothing is left open then).
bool Start(const std::vector<std::string>& arguments, const std::string* password, Child* child);

// Waits up to the milliseconds for output of any of the children or for a stop request, and
// appends what arrived to their outText and errText; a stream at its end is closed and set to -1.
// Returns the number of stop requests that arrived since the last call.
int Wait(const std::vector<Child*>& running, int milliseconds);

// Asks the child to end cleanly (SIGTERM; on Windows CTRL_BREAK_EVENT to its process group). False
// when the request could not be given (on Windows a runner without a console, and Wine 8 always):
// then only EndHard ends it.
bool AskToStop(Child& child);
// Ends the child at once (SIGKILL; TerminateProcess).
void EndHard(Child& child);
// Waits for the end of a child whose streams have both ended, and says how it ended. False when
// it could not be waited for.
bool Reap(Child& child, ChildEnd* end);

// Takes the stop requests (Ctrl-C, and the terminal or session closing) from their default
// handling, so that Wait reports them; and lets a child's early end not end the runner (SIGPIPE).
// Called once, before the first Start.
void WatchStopRequests();
// Ends the watch at the end of the run; later requests are no longer reported.
void EndStopRequestWatch();

// The path of this executable, in UTF-8; empty when it cannot be found.
std::string OwnExecutable();

// Whether standard output is a terminal that takes the live block's control sequences (on
// Windows the console's virtual terminal mode is turned on for them).
bool LiveTerminal();

// One argument as Windows' command-line rules (those of CommandLineToArgvW and the C runtime) read
// it back: as it is when it has no space, tab, newline or quote and is not empty; else in quotes,
// each quote preceded by a backslash, and the backslashes before a quote or the closing quote
// doubled.
std::string QuoteWindowsArgument(const std::string& argument);
// The arguments quoted and joined by spaces: a command line for CreateProcess.
std::string WindowsCommandLine(const std::vector<std::string>& arguments);

}  // namespace children
