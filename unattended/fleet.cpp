// The fleet runner: one child process per device (this executable with --device ... --log -), at
// most N at a time, started, read and reaped; their JSON events move the per-device lines on.
#include "unattended/fleet.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/console_control.h"
#include "unattended/console.h"
#include "unattended/events.h"
#include "unattended/fleet_run.h"
#include "unattended/json.h"

namespace fleet {
namespace {

constexpr int GraceSeconds = 15;  // after Ctrl-C, how long a child may take to end cleanly

// The event lines of a child move its line on: stage, bytes, versions, outcome.
void TakeEvent(DeviceRun& run, const std::map<std::string, std::string>& event)
{
    auto field = [&event](const char* name) {
        auto found = event.find(name);
        return found == event.end() ? std::string() : found->second;
    };
    std::string name = field(keys::Event);
    if (name == events::Stage) {
        run.phase = field(keys::Stage) + (field(keys::For).empty() ? "" : " " + field(keys::For));
    } else if (name == events::UpgradeRequest) {
        run.phase = "upgrade request " + field(keys::Stage);
    } else if (name == events::TransferStart) {
        run.phase = "uploading " + field(keys::Stage);
    } else if (name == events::TransferProgress) {
        run.phase = "uploading " + field(keys::Stage) + " " + field(keys::Bytes) + "/" + field(keys::Total) + " bytes";
    } else if (name == events::Settling) {
        run.phase = "settling " + field(keys::Stage);
    } else if (name == events::DeviceIdentity) {
        run.versionBefore = field(keys::SoftwareVersion);
    } else if (name == events::Outcome) {
        run.haveOutcome = true;
        run.status = std::atoi(field(keys::Status).c_str());
        run.result = field(keys::Result);
        run.message = field(keys::Message);
        run.versionAfter = field(keys::VersionAfter);
    }
}

}  // namespace

std::string FirstLine(const std::string& text)
{
    return Trim(text.substr(0, text.find('\n')));
}

bool Fleet::Start(DeviceRun& run)
{
    // Every password reaches the child through a pipe, its --password-file /dev/fd/3: none is on
    // its command line or in its environment.
    bool ownPassword = !run.device.passwordFile.empty();
    bool passOnPassword = ownPassword || havePassword_;
    const std::string& password = ownPassword ? run.device.password : password_;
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
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || (passOnPassword && pipe2(secret, O_CLOEXEC) != 0)) {
        closeAll();
        return false;
    }
    std::vector<std::string> args = {executable_};
    args.insert(args.end(), plan_.positional.begin(), plan_.positional.end());
    args.insert(args.end(),
                {"--device", run.device.address, "--user", run.device.user.empty() ? plan_.user : run.device.user,
                 "--log", "-", "--timeout", std::to_string(plan_.timeoutSeconds)});
    if (passOnPassword) {
        args.insert(args.end(), {"--password-file", "/dev/fd/3"});
    }
    if (!plan_.pcAddress.empty()) {
        args.insert(args.end(), {"--pc-address", plan_.pcAddress});
    }
    if (plan_.yes) {
        args.push_back("--yes");
    }
    if (plan_.dryRun) {
        args.push_back("--dry-run");
    }
    if (plan_.onlyNeeded) {
        args.push_back("--only-needed");
    }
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
        if (passOnPassword) {
            // Kept open across the exec, also where the pipe already is descriptor 3.
            dup2(secret[0], 3);
            fcntl(3, F_SETFD, 0);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) {
        closeAll();
        return false;
    }
    close(out[1]);
    close(err[1]);
    if (passOnPassword) {
        close(secret[0]);
        // At most 128 bytes: the pipe takes them at once. Should the child be gone already, the
        // write fails (SIGPIPE is ignored) and the child's end is reported as it comes.
        std::string line = password + "\n";
        if (write(secret[1], line.data(), line.size()) < 0) {
            // The child then finds no password and says so.
        }
        close(secret[1]);
    }
    run.pid = pid;
    run.out = out[0];
    run.err = err[0];
    run.state = DeviceRun::State::running;
    run.started = Clock::now();
    run.phase = "starting";
    return true;
}

void Fleet::Read(DeviceRun& run, int fd)
{
    char chunk[4096];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) {
        close(fd);
        (fd == run.out ? run.out : run.err) = -1;
        return;
    }
    if (fd == run.err) {
        run.errText.append(chunk, static_cast<std::size_t>(n));
        return;
    }
    run.outPending.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end = run.outPending.find('\n'); end != std::string::npos; end = run.outPending.find('\n')) {
        std::string line = run.outPending.substr(0, end);
        run.outPending.erase(0, end + 1);
        std::map<std::string, std::string> event;
        if (ParseFlatJson(line, &event)) {
            TakeEvent(run, event);
            if (log_ != nullptr) {
                std::fprintf(log_, "%s\n", line.c_str());
                std::fflush(log_);
            }
            // Plain lines only when the device's stage changes, not with every byte count.
            if (!terminal_ && event[keys::Event] != events::TransferProgress && event[keys::Event] != events::Outcome &&
                run.phase != run.printedPhase) {
                run.printedPhase = run.phase;
                std::printf("%s\n", Line(run).c_str());
            }
        }
    }
}

void Fleet::Reap()
{
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        DeviceRun& run = runs_[i];
        if (run.state != DeviceRun::State::running || run.out >= 0 || run.err >= 0) {
            continue;  // the pipes are read to their end first, so no event is lost
        }
        int status = 0;
        rusage usage{};
        if (wait4(run.pid, &status, 0, &usage) != run.pid) {
            continue;
        }
        run.state = DeviceRun::State::done;
        run.seconds = std::chrono::duration<double>(Clock::now() - run.started).count();
        run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        run.maxRssKib = usage.ru_maxrss;
        if (WIFEXITED(status)) {
            int code = WEXITSTATUS(status);
            if (!run.haveOutcome) {
                // The child ended before its answerer began: a usage error or an exec failure.
                run.status = code == 0 ? 1 : code;
                run.result = code == 2 ? results::Refused : results::Failed;
                run.message =
                    run.errText.empty() ? "ended with status " + std::to_string(code) : FirstLine(run.errText);
            } else if (code != run.status) {
                run.status = code;
            }
        } else {
            run.status = 1;
            run.result = interrupted_ ? results::Interrupted : results::Failed;
            run.message = "ended by signal " + std::to_string(WTERMSIG(status));
        }
        doneOrder_.push_back(i);
        if (!terminal_) {
            std::printf("%s\n", Line(run).c_str());
        }
    }
}

void Fleet::Interrupt(int signal)
{
    if (!interrupted_) {
        interrupted_ = true;
        interruptedAt_ = Clock::now();
        if (!terminal_) {
            std::printf("interrupted: starting no more devices, ending the running ones\n");
        }
    }
    for (DeviceRun& run : runs_) {
        if (run.state == DeviceRun::State::running) {
            // The child's answerer cancels its dialog as a person would; a second Ctrl-C ends it at once.
            kill(run.pid, signal == SIGKILL ? SIGKILL : SIGTERM);
        }
    }
}

int Fleet::Status() const
{
    bool any[4] = {false, false, false, false};
    for (const DeviceRun& run : runs_) {
        any[run.status >= 0 && run.status <= 3 ? run.status : 1] = true;
    }
    for (int status : {1, 2, 3}) {
        if (any[status]) {
            return status;
        }
    }
    return 0;
}

int Fleet::Run()
{
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "teloq-upgrade: cannot find its own executable\n");
        return 1;
    }
    executable_.assign(self, static_cast<std::size_t>(length));
    if (!plan_.logPath.empty()) {
        log_ = std::fopen(plan_.logPath.c_str(), "w");
        if (log_ == nullptr) {
            std::fprintf(stderr, "teloq-upgrade: cannot write the log %s\n", plan_.logPath.c_str());
            return 2;
        }
    }
    bool someWithout =
        std::any_of(runs_.begin(), runs_.end(), [](const DeviceRun& r) { return r.device.passwordFile.empty(); });
    password_ = plan_.password;
    havePassword_ = plan_.havePassword;
    if (someWithout && !havePassword_ && isatty(STDIN_FILENO) != 0 && isatty(STDERR_FILENO) != 0) {
        password_ = ReadPasswordWithoutEcho("Password for the devices without a password file of their own: ");
        havePassword_ = true;
    }

    // A child that ends before it has read its password must not end the runner with it.
    signal(SIGPIPE, SIG_IGN);
    sigset_t signals = BlockStopSignals();
    int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    std::size_t next = 0;
    auto lastShown = Clock::now() - std::chrono::seconds(1);
    for (;;) {
        int running = 0;
        for (const DeviceRun& run : runs_) {
            running += run.state == DeviceRun::State::running ? 1 : 0;
        }
        while (!interrupted_ && next < runs_.size() && running < plan_.parallel) {
            DeviceRun& run = runs_[next++];
            if (Start(run)) {
                ++running;
            } else {
                run.state = DeviceRun::State::done;
                run.result = results::Failed;
                run.message = "could not start a process for it";
                doneOrder_.push_back(static_cast<std::size_t>(&run - runs_.data()));
            }
        }
        if (running == 0 && (interrupted_ || next == runs_.size())) {
            break;
        }
        std::vector<pollfd> fds = {{signalFd, POLLIN, 0}};
        std::vector<std::pair<DeviceRun*, int>> owners = {{nullptr, signalFd}};
        for (DeviceRun& run : runs_) {
            for (int fd : {run.out, run.err}) {
                if (run.state == DeviceRun::State::running && fd >= 0) {
                    fds.push_back({fd, POLLIN, 0});
                    owners.emplace_back(&run, fd);
                }
            }
        }
        poll(fds.data(), fds.size(), 200);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            if (owners[i].first == nullptr) {
                signalfd_siginfo info{};
                if (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                    Interrupt(interrupted_ ? SIGKILL : static_cast<int>(info.ssi_signo));
                }
            } else {
                Read(*owners[i].first, owners[i].second);
            }
        }
        if (interrupted_ && Clock::now() - interruptedAt_ > std::chrono::seconds(GraceSeconds)) {
            Interrupt(SIGKILL);
        }
        Reap();
        if (Clock::now() - lastShown >= std::chrono::milliseconds(200)) {
            lastShown = Clock::now();
            Show(false);
        }
    }
    close(signalFd);
    Show(true);
    for (DeviceRun& run : runs_) {
        if (run.state == DeviceRun::State::waiting) {
            run.message = "not started: interrupted";
        }
    }
    if (log_ != nullptr) {
        std::fclose(log_);
    }
    Summary();
    bool reported = WriteReport();
    std::fflush(stdout);
    int status = Status();
    return status == 0 && !reported ? 1 : status;
}

}  // namespace fleet

int RunFleet(const FleetPlan& plan)
{
    fleet::Fleet fleet(plan);
    return fleet.Run();
}
