// The fleet runner: one child process per device (this executable with --device ... --log -), at
// most N at a time, started, read and reaped; their JSON events move the per-device lines on.
#include "unattended/fleet.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "unattended/children.h"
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
    // Every password reaches the child through a pipe (children::PasswordArgument): none is on its
    // command line or in its environment.
    bool ownPassword = !run.device.passwordFile.empty();
    bool passOnPassword = ownPassword || havePassword_;
    const std::string& password = ownPassword ? run.device.password : password_;
    std::vector<std::string> args = {executable_};
    args.insert(args.end(), plan_.positional.begin(), plan_.positional.end());
    args.insert(args.end(),
                {"--device", run.device.address, "--user", run.device.user.empty() ? plan_.user : run.device.user,
                 "--log", "-", "--timeout", std::to_string(plan_.timeoutSeconds)});
    if (passOnPassword) {
        args.insert(args.end(), {"--password-file", children::PasswordArgument});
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
    if (!children::Start(args, passOnPassword ? &password : nullptr, &run.child)) {
        return false;
    }
    run.state = DeviceRun::State::running;
    run.started = Clock::now();
    run.phase = "starting";
    return true;
}

// Takes what the child wrote since the last round: its complete event lines and its error text.
void Fleet::Read(DeviceRun& run)
{
    run.errText += run.child.errText;
    run.child.errText.clear();
    std::string& pending = run.child.outText;
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        // A child on Windows writes its standard output in text mode: CR LF.
        std::string line = pending.substr(0, end > 0 && pending[end - 1] == '\r' ? end - 1 : end);
        pending.erase(0, end + 1);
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
        if (run.state != DeviceRun::State::running || run.child.out >= 0 || run.child.err >= 0) {
            continue;  // the pipes are read to their end first, so no event is lost
        }
        children::ChildEnd end;
        if (!children::Reap(run.child, &end)) {
            continue;
        }
        run.state = DeviceRun::State::done;
        run.seconds = std::chrono::duration<double>(Clock::now() - run.started).count();
        run.cpuSeconds = end.cpuSeconds;
        run.maxRssKib = end.maxRssKib;
        if (end.exited) {
            int code = end.code;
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
            run.message = end.cause;
        }
        doneOrder_.push_back(i);
        if (!terminal_) {
            std::printf("%s\n", Line(run).c_str());
        }
    }
}

void Fleet::Interrupt(bool hard)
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
            // Where it cannot be asked, it is ended at once: the grace time would change nothing.
            if (hard || !children::AskToStop(run.child)) {
                children::EndHard(run.child);
            }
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
    executable_ = children::OwnExecutable();
    if (executable_.empty()) {
        std::fprintf(stderr, "teloq-upgrade: cannot find its own executable\n");
        return 1;
    }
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
    if (someWithout && !havePassword_ && IsTerminal(stdin) && IsTerminal(stderr)) {
        password_ = ReadPasswordWithoutEcho("Password for the devices without a password file of their own: ");
        havePassword_ = true;
    }

    children::WatchStopRequests();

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
        std::vector<children::Child*> waitingFor;
        for (DeviceRun& run : runs_) {
            if (run.state == DeviceRun::State::running) {
                waitingFor.push_back(&run.child);
            }
        }
        for (int requests = children::Wait(waitingFor, 200); requests > 0; --requests) {
            Interrupt(interrupted_);
        }
        for (DeviceRun& run : runs_) {
            if (run.state == DeviceRun::State::running) {
                Read(run);
            }
        }
        if (interrupted_ && Clock::now() - interruptedAt_ > std::chrono::seconds(GraceSeconds)) {
            Interrupt(true);
        }
        Reap();
        if (Clock::now() - lastShown >= std::chrono::milliseconds(200)) {
            lastShown = Clock::now();
            Show(false);
        }
    }
    children::EndStopRequestWatch();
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
