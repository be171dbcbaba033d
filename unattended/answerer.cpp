// The answerer: a thread that watches the window model every 25 ms, works each new dialog as a
// person would from the plan, reads what the dialogs show into the log, and decides the exit status.
#include "unattended/answerer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/console_control.h"
#include "platform/platform.h"
#include "platform/process_end.h"
#include "platform/testing.h"
#include "tftp/listener.h"
#include "ui/failure.h"
#include "unattended/answer_state.h"
#include "unattended/console.h"
#include "unattended/events.h"
#include "unattended/run_log.h"
#include "unattended/tool_windows.h"

namespace answerer {

std::mutex stateLock;
RunState state;
std::atomic<bool> interruptRequested{false};

std::string ExpectedStage()
{
    return state.twoStage && !state.transitionDone ? "transition" : "target";
}

void SetOutcome(int status, const std::string& result, const std::string& message)
{
    if (!state.outcome.set) {
        state.outcome = Outcome{true, status, result, message};
    }
}

namespace {

constexpr int RoundMs = 25;
constexpr int InterruptGraceMs = 5000;

std::mutex changesLock;
// Appended by the observer on whichever thread changes a window, taken by the answerer each round.
std::vector<Change> changes;

void Observe(const tool_windows::WindowChange& seen)
{
    std::lock_guard<std::mutex> guard(changesLock);
    changes.push_back(Change{seen});
}

// Runs on the listener's thread, in order with its windows' changes.
void ObserveTrace(const char* text)
{
    unsigned address = 0;
    unsigned port = 0;
    if (std::sscanf(text, ServingTraceFormat, &address, &port) == 2 && port <= 0xFFFF) {
        std::lock_guard<std::mutex> guard(changesLock);
        changes.push_back(Change{tool_windows::WindowChange{}, address, static_cast<std::uint16_t>(port)});
    }
}

std::vector<Change> TakeChanges();
void ApplyChange(std::unique_lock<std::mutex>* lock, const Change& change);

// Writes the outcome event and the message; returns the exit status. Needs stateLock.
int FinishLocked()
{
    // The process may end before the answerer's next round: what the dialogs did meanwhile
    // (a transfer's last bytes, the Uploading dialog closed) still counts for the outcome.
    for (const Change& change : TakeChanges()) {
        ApplyChange(nullptr, change);
    }
    if (!state.outcome.set) {
        if (state.verifying && state.transferComplete) {
            SetOutcome(StatusUnverified, results::Unverified,
                       "the upgrade's outcome could not be verified: the device answered none of the requests "
                       "after its restart");
        } else {
            SetOutcome(StatusFailed, results::Failed, "the run ended without an outcome during " + state.phase);
        }
    }
    RestoreEcho();
    const Outcome& outcome = state.outcome;
    LogEvent(events::Outcome, JsonObject()
                                  .Integer(keys::Status, outcome.status)
                                  .Text(keys::Result, outcome.result)
                                  .Text(keys::Message, outcome.message)
                                  .Text(keys::VersionBefore, state.versionBefore)
                                  .Text(keys::VersionAfter, state.versionAfter)
                                  .Number(keys::Seconds, RunSeconds()));
    SayToPerson(outcome.message, outcome.status != StatusUpgraded);
    return outcome.status;
}

UINT DecideExitCode(UINT)
{
    std::lock_guard<std::mutex> guard(stateLock);
    return static_cast<UINT>(FinishLocked());
}

void Interrupt(std::unique_lock<std::mutex>& lock, const std::vector<HWND>& windows)
{
    if (!state.interruptHandled) {
        state.interruptHandled = true;
        state.interruptedAt = Clock::now();
        SetOutcome(StatusFailed, results::Interrupted, "interrupted during " + state.phase);
        LogEvent(events::Stage, JsonObject().Text(keys::Stage, "interrupted"));
        // The newest dialog is the one the person sees on top: its close box ends the run.
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            if (tool_windows::TemplateId(*it) != 0) {
                CancelDialog(*it);
                break;
            }
        }
    }
    if (Clock::now() - state.interruptedAt > std::chrono::milliseconds(InterruptGraceMs)) {
        lock.unlock();
        ExitProcess(StatusFailed);
    }
}

std::vector<Change> TakeChanges()
{
    std::vector<Change> batch;
    std::lock_guard<std::mutex> guard(changesLock);
    batch.swap(changes);
    return batch;
}

// Follows one change: a new dialog is answered (unless only the state is to be brought up to
// date, as the process ends), a caption read, a closed dialog forgotten.
void ApplyChange(std::unique_lock<std::mutex>* lock, const Change& change)
{
    const tool_windows::WindowChange& seen = change.seen;
    HWND window = seen.window;
    if (window == nullptr) {
        state.servedAddress = change.servedAddress;
        state.servedPort = change.servedPort;
        return;
    }
    switch (seen.change) {
    case tool_windows::Change::shown:
        if (lock == nullptr || !state.seen.insert(window).second) {
            break;
        }
        if (!seen.isMessageBox) {
            OnNewDialog(*lock, window, seen.templateId);
        } else if (seen.caption != FailureCaption) {
            Refuse(*lock, "", window);
        } else {
            OnFailureBox(window, seen.boxText);
        }
        break;
    case tool_windows::Change::caption:
        if (state.transfers.count(window) != 0) {
            WatchUpload(state.transfers[window], seen.caption);
        }
        break;
    case tool_windows::Change::destroyed:
        state.appeared.erase(window);
        if (auto found = state.transfers.find(window); found != state.transfers.end()) {
            // The Uploading dialog closes at the end of the settling wait: the outcome follows.
            state.verifying = found->second.settling;
            state.transfers.erase(found);
        }
        break;
    }
}

void Round(std::unique_lock<std::mutex>& lock)
{
    std::vector<Change> batch = TakeChanges();
    if (interruptRequested.load()) {
        Interrupt(lock, tool_windows::TopLevelWindows());
    }
    for (const Change& change : batch) {
        ApplyChange(&lock, change);
    }
    for (auto& [window, since] : state.appeared) {
        if (int id = tool_windows::TemplateId(window); id != 0) {
            CheckPatience(window, id);
        }
    }
    for (auto& [window, transfer] : state.transfers) {
        state.phase = UploadPhase(window, transfer);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "  %.0f s", RunSeconds());
    std::string line = state.plan.device + "  " + state.phase + seconds;
    if (line != state.progressShown) {
        state.progressShown = line;
        ShowProgress(line);
    }
}

void AnswerLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(stateLock);
            Round(lock);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(RoundMs));
    }
}

// The console's stop requests (Ctrl-C; on Linux SIGINT and SIGTERM), each on a thread of its own:
// the first cancels the run as a person would, a second one (or one during the password prompt)
// ends it at once.
BOOL WINAPI OnStopRequest(DWORD)
{
    if (interruptRequested.exchange(true) || ReadingPassword()) {
        {
            std::lock_guard<std::mutex> guard(stateLock);
            SetOutcome(StatusFailed, results::Interrupted, "interrupted during " + state.phase);
        }
        ExitProcess(StatusFailed);
    }
    return TRUE;
}

}  // namespace
}  // namespace answerer

void StartAnswerer(const AnswerPlan& plan)
{
    using namespace answerer;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        state.plan = plan;
    }
    SetConsoleCtrlHandler(OnStopRequest, TRUE);
    tool_windows::Observe(Observe);
    SetTraceSink(ObserveTrace);
    SetExitCodeSource(DecideExitCode);
    LogEvent(events::Start, JsonObject()
                                .Text(keys::User, plan.user)
                                .Text(keys::PcAddress, plan.pcAddress.empty() ? "first offered" : plan.pcAddress)
                                .Text(keys::Mode, plan.dryRun ? "dry run"
                                                  : plan.yes  ? "upgrade"
                                                              : "confirm only")
                                .Integer(keys::Pid, CurrentProcessId()));
    std::thread(AnswerLoop).detach();
}
