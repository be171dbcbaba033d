// Runs the tool in a forked child with the headless backend and a driver thread; collects the transcript.
#include "tests/support/child_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "backends/headless/driver.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "ui/resource_script.h"

namespace {

// Written once in the child before its threads start; read by Note, Fail and the trace sink.
int transcriptFd = -1;
std::mutex transcriptLock;

void WriteLine(std::string line)
{
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    std::lock_guard<std::mutex> guard(transcriptLock);
    if (transcriptFd < 0) {
        // Outside a child: the line goes to standard error, so that a driver can be tried directly.
        std::fputs(line.c_str(), stderr);
        return;
    }
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t written = write(transcriptFd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void TraceToTranscript(const char* text)
{
    WriteLine(std::string("trace: ") + text);
}

[[noreturn]] void RunChild(int fd, const std::function<void()>& tool, const std::function<void()>& driver,
                           const ChildOptions& options)
{
    transcriptFd = fd;
    headless::Start();
    headless::SetScreenSize(options.screenColumns, options.screenRows);
    SetResourceScript(&TeloqResourceScript);
    if (options.captureTrace) {
        SetTraceSink(TraceToTranscript);
    }
    if (driver) {
        std::thread(driver).detach();
    }
    if (tool) {
        tool();
    }
    ExitProcess(0);
}

}  // namespace

ChildOutcome RunInChild(const std::function<void()>& tool, const std::function<void()>& driver,
                        const ChildOptions& options)
{
    ChildOutcome outcome;
    int fds[2];
    if (pipe(fds) != 0) {
        outcome.transcript = "pipe failed";
        return outcome;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        outcome.transcript = "fork failed";
        return outcome;
    }
    if (pid == 0) {
        close(fds[0]);
        RunChild(fds[1], tool, driver, options);
    }
    close(fds[1]);

    // Read the transcript until the child closes the pipe or the time limit runs out.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeLimitMs);
    bool open = true;
    int status = 0;
    bool reaped = false;
    while (open) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            outcome.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (ready > 0) {
            char buffer[4096];
            ssize_t got = read(fds[0], buffer, sizeof buffer);
            if (got > 0) {
                outcome.transcript.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                open = false;
            }
        } else if (!reaped && waitpid(pid, &status, WNOHANG) == pid) {
            // Ended, but something it started may still hold the pipe: take what is there and stop.
            reaped = true;
            while (poll(&p, 1, 0) > 0) {
                char buffer[4096];
                ssize_t got = read(fds[0], buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                outcome.transcript.append(buffer, static_cast<std::size_t>(got));
            }
            open = false;
        }
    }
    close(fds[0]);
    if (!reaped) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

void Note(const std::string& line)
{
    WriteLine(line);
}

void Fail(const std::string& why)
{
    WriteLine("FAIL: " + why);
    std::fflush(nullptr);
    _exit(99);
}
