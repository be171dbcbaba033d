// The fleet runner: one child process per device (this executable with --device ... --log -), at
// most N at a time; their JSON events drive the per-device lines, the summary and the report.
#include "unattended/fleet.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/console_control.h"
#include "platform/display_text.h"
#include "unattended/console.h"
#include "unattended/events.h"
#include "unattended/json.h"
#include "unattended/report.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int GraceSeconds = 15;  // after Ctrl-C, how long a child may take to end cleanly

// One device of the run, from its start to its end.
struct DeviceRun {
    FleetDevice device;
    enum class State { waiting, running, done } state = State::waiting;
    pid_t pid = -1;
    int out = -1;  // the child's standard output: its JSON events
    int err = -1;  // its standard error: the failure text, or a usage error
    std::string outPending;
    std::string errText;
    Clock::time_point started;
    double seconds = 0;
    std::string phase = "waiting";
    std::string printedPhase;  // the last stage printed as a plain line
    std::string versionBefore;
    std::string versionAfter;
    bool haveOutcome = false;
    int status = 1;
    std::string result = "not started";
    std::string message;
    double cpuSeconds = 0;
    long maxRssKib = 0;
};

std::string Trim(const std::string& text)
{
    std::size_t first = text.find_first_not_of(" \t\r\n");
    std::size_t last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

std::string FirstLine(const std::string& text)
{
    return Trim(text.substr(0, text.find('\n')));
}

// Text from a child (a device's values among it) as shown, padded to the cells given.
std::string Padded(const std::string& text, int cells)
{
    std::string shown = DisplayText(text);
    return shown + std::string(static_cast<std::size_t>(std::max(0, cells - DisplayWidth(shown))), ' ');
}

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

class Fleet {
public:
    explicit Fleet(const FleetPlan& plan) : plan_(plan)
    {
        for (const FleetDevice& device : plan.devices) {
            DeviceRun run;
            run.device = device;
            runs_.push_back(run);
        }
        terminal_ = isatty(STDOUT_FILENO) != 0;
    }

    int Run();

private:
    bool Start(DeviceRun& run);
    void Read(DeviceRun& run, int fd);
    void Reap();
    void Show(bool final);
    void Interrupt(int signal);
    std::string Line(const DeviceRun& run) const;
    void Summary() const;
    bool WriteReport() const;
    int Status() const;

    const FleetPlan& plan_;
    std::vector<DeviceRun> runs_;
    std::string password_;  // the run's, or asked once on the terminal
    bool havePassword_ = false;
    bool terminal_ = false;
    bool interrupted_ = false;
    Clock::time_point interruptedAt_;
    FILE* log_ = nullptr;
    int liveLines_ = 0;            // lines of the live block on the terminal
    std::size_t printedDone_ = 0;  // finished devices already printed above it
    std::vector<std::size_t> doneOrder_;
    std::string executable_;
};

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

std::string Fleet::Line(const DeviceRun& run) const
{
    char text[512];
    double seconds = run.state == DeviceRun::State::done
                         ? run.seconds
                         : std::chrono::duration<double>(Clock::now() - run.started).count();
    if (run.state == DeviceRun::State::done) {
        std::snprintf(text, sizeof text, "%-15s  %s %5.0f s  ", run.device.address.c_str(),
                      Padded(run.result, 11).c_str(), seconds);
        return text + DisplayText(FirstLine(run.message));
    }
    std::snprintf(text, sizeof text, "%-15s  %s %5.0f s", run.device.address.c_str(), Padded(run.phase, 40).c_str(),
                  seconds);
    return text;
}

// On a terminal: the finished devices scroll above a live block of the running ones (as many as
// the terminal has rows for), redrawn in place.
void Fleet::Show(bool final)
{
    if (!terminal_) {
        return;
    }
    winsize size{};
    bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
    int rows = known && size.ws_row > 4 ? size.ws_row : 24;
    // Lines cut to the width, so that none wraps and the block can be redrawn in place.
    std::size_t width = known && size.ws_col > 1 ? size.ws_col - 1u : 79u;
    auto fitted = [width](const std::string& line) {
        return DisplayPrefix(line, static_cast<int>(width)) + "\x1b[K\n";
    };
    std::string out;
    if (liveLines_ > 0) {
        out += "\x1b[" + std::to_string(liveLines_) + "A\r";
    }
    for (; printedDone_ < doneOrder_.size(); ++printedDone_) {
        out += fitted(Line(runs_[doneOrder_[printedDone_]]));
    }
    liveLines_ = 0;
    if (!final) {
        std::size_t done = doneOrder_.size();
        std::size_t running = 0;
        for (const DeviceRun& run : runs_) {
            if (run.state == DeviceRun::State::running && liveLines_ < rows - 2) {
                out += fitted(Line(run));
                ++liveLines_;
            }
            running += run.state == DeviceRun::State::running ? 1 : 0;
        }
        char count[160];
        std::snprintf(count, sizeof count, "%zu of %zu done, %zu running%s", done, runs_.size(), running,
                      interrupted_ ? ", interrupted: starting no more" : "");
        out += fitted(count);
        ++liveLines_;
    }
    out += "\x1b[J";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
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

void Fleet::Summary() const
{
    std::printf("\n%-15s  %-22s %-12s %7s  %s\n", "device", "version", "outcome", "seconds", "message");
    for (const DeviceRun& run : runs_) {
        std::string versions = DisplayText(run.versionBefore.empty() ? "-" : run.versionBefore);
        if (!run.versionAfter.empty()) {
            versions += " \u2192 " + DisplayText(run.versionAfter);
        }
        std::printf("%-15s  %s %s %7.1f  %s\n", run.device.address.c_str(), Padded(versions, 22).c_str(),
                    Padded(run.result, 12).c_str(), run.seconds, DisplayText(FirstLine(run.message)).c_str());
    }
    std::size_t succeeded = 0;
    for (const DeviceRun& run : runs_) {
        succeeded += run.status == 0 ? 1 : 0;
    }
    std::printf("%zu of %zu succeeded\n", succeeded, runs_.size());
}

bool Fleet::WriteReport() const
{
    if (plan_.reportPath.empty()) {
        return true;
    }
    std::vector<ReportRow> rows;
    for (const DeviceRun& run : runs_) {
        rows.push_back(ReportRow()
                           .Text("device", run.device.address)
                           .Text("user", run.device.user.empty() ? plan_.user : run.device.user)
                           .Integer("status", run.status)
                           .Text("result", run.result)
                           .Text("version_before", run.versionBefore)
                           .Text("version_after", run.versionAfter)
                           .Number("seconds", run.seconds)
                           .Number("cpu_seconds", run.cpuSeconds)
                           .Integer("max_rss_kib", run.maxRssKib)
                           .Text("message", run.message));
    }
    if (!::WriteReport(plan_.reportPath,
                       {"device", "user", "status", "result", "version_before", "version_after", "seconds",
                        "cpu_seconds", "max_rss_kib", "message"},
                       rows)) {
        std::fprintf(stderr, "teloq-upgrade: cannot write the report %s\n", plan_.reportPath.c_str());
        return false;
    }
    return true;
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

}  // namespace

bool IsDottedAddress(const std::string& text)
{
    unsigned parts[4];
    char end = 0;
    if (text.find_first_not_of("0123456789.") != std::string::npos ||
        std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4) {
        return false;
    }
    return std::none_of(std::begin(parts), std::end(parts), [](unsigned part) { return part > 255; });
}

namespace {

// The fields of a CSV line; a field in double quotes may hold commas and doubled quotes.
std::vector<std::string> CsvFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    for (std::string& field : fields) {
        field = Trim(field);
    }
    return fields;
}

}  // namespace

bool ReadDeviceList(const std::string& path, std::vector<FleetDevice>* devices, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the device list " + path;
        return false;
    }
    bool json = path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0;
    std::string line;
    int number = 0;
    std::map<std::string, int> firstLine;
    std::vector<std::string> columns = {"address", "user", "password_file"};
    bool named = false;  // a first line named the columns
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#' || (json && (line == "[" || line == "]"))) {
            continue;
        }
        std::string where = path + " line " + std::to_string(number) + ": ";
        std::map<std::string, std::string> fields;
        if (json) {
            std::string object = line.back() == ',' ? line.substr(0, line.size() - 1) : line;
            if (!ParseFlatJson(object, &fields)) {
                *error = where + "expected an object with \"address\", not \"" + DisplayText(line) + "\"";
                return false;
            }
        } else {
            std::vector<std::string> values = CsvFields(line);
            if (number == 1 && values[0] == "address") {
                columns = values;
                named = true;
                continue;
            }
            if (values.size() > columns.size() || (!named && values.size() > 3)) {
                *error = where + "expected address[,user[,password file]], not \"" + DisplayText(line) + "\"";
                return false;
            }
            for (std::size_t i = 0; i < values.size(); ++i) {
                fields[columns[i]] = values[i];
            }
        }
        std::string address = fields["address"];
        if (!IsDottedAddress(address)) {
            *error = where + "expected address[,user[,password file]], not \"" + DisplayText(line) + "\"";
            return false;
        }
        if (firstLine.count(address) != 0) {
            *error = where + address + " is already on line " + std::to_string(firstLine[address]);
            return false;
        }
        firstLine[address] = number;
        devices->push_back(FleetDevice{address, fields["user"], fields["password_file"], ""});
    }
    if (devices->empty()) {
        *error = path + " names no device";
        return false;
    }
    return true;
}

int RunFleet(const FleetPlan& plan)
{
    Fleet fleet(plan);
    return fleet.Run();
}
