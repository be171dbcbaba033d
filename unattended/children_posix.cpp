// The fleet's child processes on Linux: fork and exec with pipes for standard output and error and
// descriptor 3 for the password, poll with a signalfd for the stop signals, SIGTERM and SIGKILL,
// and wait4 for the exit status, the CPU time and the peak memory.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/console_control.h"
#include "unattended/children.h"

namespace children {
namespace {

// The signalfd of the stop signals: written by WatchStopRequests and EndStopRequestWatch, read by
// Wait, all on the runner's thread.
int stopSignals = -1;

void CloseStream(std::intptr_t* fd)
{
    if (*fd >= 0) {
        close(static_cast<int>(*fd));
        *fd = -1;
    }
}

// Reads what is there on one of the child's streams; at its end the stream is closed.
void ReadStream(std::intptr_t* fd, std::string* text)
{
    char chunk[4096];
    ssize_t n = read(static_cast<int>(*fd), chunk, sizeof chunk);
    if (n <= 0) {
        CloseStream(fd);
        return;
    }
    text->append(chunk, static_cast<std::size_t>(n));
}

}  // namespace

const char PasswordArgument[] = "/dev/fd/3";

bool Start(const std::vector<std::string>& arguments, const std::string* password, Child* child)
{
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int secret[2] = {-1, -1};
    auto closeAll = [&] {
        for (int fd : {out[0], out[1], err[0], err[1], secret[0], secret[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    };
    if (arguments.empty() || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
        (password != nullptr && pipe2(secret, O_CLOEXEC) != 0)) {
        closeAll();
        return false;
    }
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own: a Ctrl-C on the terminal reaches the runner only, which
        // then ends each child in turn. The runner's blocked signals are not passed on.
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        if (password != nullptr) {
            // Kept open across the exec, also where the pipe already is descriptor 3.
            dup2(secret[0], 3);
            fcntl(3, F_SETFD, 0);
        }
        // Nothing else of the runner's: also no descriptor it inherited without close-on-exec.
        close_range(password != nullptr ? 4 : 3, ~0U, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) {
        closeAll();
        return false;
    }
    close(out[1]);
    close(err[1]);
    if (password != nullptr) {
        close(secret[0]);
        // At most 128 bytes: the pipe takes them at once. Should the child be gone already, the
        // write fails (SIGPIPE is ignored) and the child's end is reported as it comes.
        std::string line = *password + "\n";
        if (write(secret[1], line.data(), line.size()) < 0) {
            // The child then finds no password and says so.
        }
        close(secret[1]);
    }
    *child = Child();
    child->id = pid;
    child->out = out[0];
    child->err = err[0];
    return true;
}

int Wait(const std::vector<Child*>& running, int milliseconds)
{
    std::vector<pollfd> fds;
    if (stopSignals >= 0) {
        fds.push_back({stopSignals, POLLIN, 0});
    }
    std::vector<std::pair<Child*, bool>> owners;  // the child, and whether it is its standard output
    for (Child* child : running) {
        for (bool isOut : {true, false}) {
            std::intptr_t fd = isOut ? child->out : child->err;
            if (fd >= 0) {
                fds.push_back({static_cast<int>(fd), POLLIN, 0});
                owners.emplace_back(child, isOut);
            }
        }
    }
    poll(fds.data(), fds.size(), milliseconds);
    int requests = 0;
    std::size_t first = stopSignals >= 0 ? 1 : 0;
    if (first == 1 && (fds[0].revents & POLLIN) != 0) {
        signalfd_siginfo info{};
        if (read(stopSignals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            ++requests;
        }
    }
    for (std::size_t i = first; i < fds.size(); ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            auto [child, isOut] = owners[i - first];
            ReadStream(isOut ? &child->out : &child->err, isOut ? &child->outText : &child->errText);
        }
    }
    return requests;
}

bool AskToStop(Child& child)
{
    // The child's answerer cancels its dialog as a person would.
    return kill(static_cast<pid_t>(child.id), SIGTERM) == 0;
}

void EndHard(Child& child)
{
    child.endedHard = true;
    kill(static_cast<pid_t>(child.id), SIGKILL);
}

bool Reap(Child& child, ChildEnd* end)
{
    int status = 0;
    rusage usage{};
    if (wait4(static_cast<pid_t>(child.id), &status, 0, &usage) != child.id) {
        return false;
    }
    CloseStream(&child.out);
    CloseStream(&child.err);
    *end = ChildEnd();
    end->cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    end->maxRssKib = usage.ru_maxrss;
    end->exited = WIFEXITED(status);
    end->code = end->exited ? WEXITSTATUS(status) : WTERMSIG(status);
    if (!end->exited) {
        end->cause = "ended by signal " + std::to_string(WTERMSIG(status));
    }
    return true;
}

void WatchStopRequests()
{
    // A child that ends before it has read its password must not end the runner with it.
    signal(SIGPIPE, SIG_IGN);
    sigset_t signals = BlockStopSignals();
    stopSignals = signalfd(-1, &signals, SFD_CLOEXEC);
}

void EndStopRequestWatch()
{
    if (stopSignals >= 0) {
        close(stopSignals);
        stopSignals = -1;
    }
}

std::string OwnExecutable()
{
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    return length <= 0 ? std::string() : std::string(self, static_cast<std::size_t>(length));
}

bool LiveTerminal()
{
    return isatty(STDOUT_FILENO) != 0;
}

}  // namespace children
