// The answerer: a thread that watches the window model every 25 ms, works each new dialog as a
// person would from the plan, reads what the dialogs show into the log, and decides the exit status.
#include "unattended/answerer.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "backends/headless/driver.h"
#include "platform/backend.h"
#include "platform/display_text.h"
#include "platform/process_end.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "platform/window_model.h"
#include "state/images.h"
#include "tftp/captions.h"
#include "tftp/listener.h"
#include "tftp/verify.h"
#include "ui/dialogs.h"
#include "ui/failure.h"
#include "ui/resource_ids.h"
#include "unattended/console.h"
#include "unattended/events.h"
#include "unattended/run_log.h"

namespace {

// The settling wait, in seconds, as the log and the progress line give it.
constexpr double SettlingSeconds = SettlingTicks * SettlingTickMs / 1000.0;
constexpr int RoundMs = 25;
// A person types the password a second time when the device asks again at once (a device that
// still holds the nonce of an earlier run refuses its first use here), not a third.
constexpr int PasswordTries = 2;
constexpr int InterruptGraceMs = 5000;

using Clock = std::chrono::steady_clock;

struct Outcome {
    bool set = false;
    int status = StatusFailed;
    std::string result;   // upgraded, dry run, not confirmed, failed, refused, unverified, interrupted
    std::string message;  // for the person; the failure text exactly when the tool showed one
};

// Transfer of one stage as the Uploading dialog shows it.
struct Transfer {
    std::string stage;
    long bytes = -1;
    long total = -1;
    bool settling = false;
    Clock::time_point started;
    Clock::time_point lastProgressEvent;
};

// Everything the answerer knows of the run. Guarded by stateLock: the answerer thread holds it for a
// whole round; the thread that ends the process takes it to decide the status.
struct RunState {
    AnswerPlan plan;
    Outcome outcome;
    bool expectAbort = false;  // a Cancel was pressed: the "User Abort" box is its echo
    int passwordsInARow = 0;   // password dialogs answered with only Connecting dialogs between
    bool twoStage = false;
    bool transitionDone = false;
    bool awaitingRequest = false;   // the next Connecting dialog carries an upgrade request
    bool verifying = false;         // the Uploading dialog has closed after its settling wait
    bool transferSeen = false;      // an Uploading dialog has opened
    bool transferComplete = false;  // of the last transfer
    bool interruptHandled = false;
    Clock::time_point interruptedAt;
    std::string versionBefore;
    std::string versionAfter;
    std::string productName;
    std::string targetVersion;
    std::uint32_t servedAddress = 0;  // the peer of the last accepted read request (host order)
    std::uint16_t servedPort = 0;
    std::string phase = "starting";  // for the progress line
    std::string progressShown;
    std::set<HWND> seen;
    std::map<HWND, Clock::time_point> appeared;  // Connecting and Waiting dialogs
    std::map<HWND, Transfer> transfers;          // Uploading dialogs
};

// A change to a top-level window as the observer saw it, with what the window showed then; or, with
// no window, the peer the listener's trace names as served.
struct Change {
    HWND window;
    TopLevelChange change;
    int templateId;
    bool isMessageBox;
    std::string caption;
    std::string boxText;
    std::uint32_t servedAddress = 0;
    std::uint16_t servedPort = 0;
};

std::mutex changesLock;
// Appended by the observer on whichever thread changes a window, taken by the answerer each round.
std::vector<Change> changes;

void Observe(const Window* window, TopLevelChange change)
{
    std::lock_guard<std::mutex> guard(changesLock);
    changes.push_back(Change{const_cast<Window*>(window), change, window->templateId, window->isMessageBox,
                             window->text, window->boxText});
}

// Runs on the listener's thread, in order with its windows' changes.
void ObserveTrace(const char* text)
{
    unsigned address = 0;
    unsigned port = 0;
    if (std::sscanf(text, ServingTraceFormat, &address, &port) == 2 && port <= 0xFFFF) {
        std::lock_guard<std::mutex> guard(changesLock);
        changes.push_back(
            Change{nullptr, TopLevelChange::shown, 0, false, "", "", address, static_cast<std::uint16_t>(port)});
    }
}

std::string DottedText(std::uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
    return text;
}

// The address as typed into the address dialog, read as the dialog does (leading zeros allowed).
std::uint32_t DottedValue(const std::string& text)
{
    unsigned parts[4] = {};
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) != 4) {
        return 0;
    }
    return (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
}

std::mutex stateLock;
RunState state;
// Set by the signal thread, read by the answerer thread.
std::atomic<bool> interruptRequested{false};

std::string ExpectedStage()
{
    return state.twoStage && !state.transitionDone ? "transition" : "target";
}

// The words and values a dialog shows, for a refusal: caption, texts, and the buttons in brackets.
std::string DialogText(HWND handle)
{
    ModelGuard lock(ModelLock());
    Window* window = LiveWindowLocked(handle);
    if (window == nullptr) {
        return "";
    }
    if (window->isMessageBox) {
        return window->text + ": " + window->boxText;
    }
    std::string text = window->text;
    std::string buttons;
    for (Window* child : window->children) {
        std::string shown = child->kind == WindowKind::IpAddress ? IpAddressText(child) : child->text;
        if (shown.empty() || !child->visible) {
            continue;
        }
        for (std::size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) {
            shown.replace(at, 2, "\n");
        }
        if (child->kind == WindowKind::Button) {
            buttons += (buttons.empty() ? "" : " ") + ("[" + shown + "]");
        } else {
            text += "\n" + shown;
        }
    }
    return text + (buttons.empty() ? "" : "\n" + buttons);
}

void SetOutcome(int status, const std::string& result, const std::string& message)
{
    if (!state.outcome.set) {
        state.outcome = Outcome{true, status, result, message};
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

// A dialog the answerer has no answer for: the run ends with status 2 and what the dialog shows.
[[noreturn]] void Refuse(std::unique_lock<std::mutex>& lock, const std::string& why, HWND dialog)
{
    SetOutcome(StatusRefused, results::Refused,
               "no answer for this dialog" + (why.empty() ? "" : " (" + why + ")") + ":\n" + DialogText(dialog));
    lock.unlock();
    ExitProcess(StatusRefused);
}

// The person cancels the dialog with its close box, which every dialog of the tool takes as Cancel.
void CancelDialog(HWND dialog)
{
    state.expectAbort = true;
    headless::CloseBox(dialog);
}

std::string PromptPassword(std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    EndProgress();
    std::string password =
        ReadPasswordWithoutEcho(DisplayText("Password for " + state.plan.user + "@" + state.plan.device + ": "));
    lock.lock();
    return password;
}

void OnFailureBox(HWND box, const std::string& text)
{
    headless::DismissMessageBox(box);
    if (state.expectAbort && text == UserAbortFailure) {
        return;
    }
    if (state.verifying && state.transferComplete) {
        LogEvent(events::Verification, JsonObject().Text(keys::Stage, ExpectedStage()).Text(keys::Result, text));
    }
    // In a two-stage run a failed transition stage goes on to the target stage, as the tool does.
    if (state.transferSeen && ExpectedStage() == "transition") {
        LogEvent(events::Stage, JsonObject().Text(keys::Stage, "failure").Text(keys::Text, text));
        state.verifying = false;
        return;
    }
    SetOutcome(text == NoAnswerAfterUpgradeFailure ? StatusUnverified : StatusFailed,
               text == NoAnswerAfterUpgradeFailure ? results::Unverified : results::Failed, text);
}

void OnAddress(std::unique_lock<std::mutex>& lock, HWND dialog)
{
    state.targetVersion = VersionOfImageVersionLine(headless::ControlText(dialog, IDC_IMAGE_VERSION));
    std::vector<std::string> offered = headless::ComboItems(dialog, IDC_LOCAL_ADDRESS_LIST);
    int chosen = headless::ComboSelection(dialog, IDC_LOCAL_ADDRESS_LIST);
    if (!state.plan.pcAddress.empty()) {
        chosen = -1;
        for (std::size_t i = 0; i < offered.size(); ++i) {
            if (offered[i] == state.plan.pcAddress) {
                chosen = static_cast<int>(i);
            }
        }
        if (chosen < 0) {
            Refuse(lock, "the PC address " + state.plan.pcAddress + " is not offered", dialog);
        }
        if (chosen != headless::ComboSelection(dialog, IDC_LOCAL_ADDRESS_LIST)) {
            headless::ChooseItem(dialog, IDC_LOCAL_ADDRESS_LIST, chosen);
        }
    }
    std::string pcAddress =
        chosen >= 0 && chosen < static_cast<int>(offered.size()) ? offered[static_cast<std::size_t>(chosen)] : "";
    LogEvent(events::Stage, JsonObject()
                                .Text(keys::Stage, "address")
                                .Text(keys::PcAddress, pcAddress)
                                .Text(keys::TargetVersion, state.targetVersion));
    headless::Type(dialog, IDC_ADDRESS, state.plan.device);
    headless::Click(dialog, IDOK);
}

void OnPassword(std::unique_lock<std::mutex>& lock, HWND dialog)
{
    if (state.passwordsInARow == PasswordTries) {
        // The device asked again right after each answer: it refuses the credentials.
        LogEvent(
            events::Stage,
            JsonObject().Text(keys::Stage, "password").Text(keys::User, state.plan.user).Boolean(keys::Refused, true));
        SetOutcome(StatusFailed, results::Failed,
                   "the device refused the password for user \"" + state.plan.user + "\"");
        CancelDialog(dialog);
        return;
    }
    if (!state.plan.havePassword) {
        if (!state.plan.mayPrompt) {
            Refuse(lock,
                   "the device asks for a password and none was given: use --password-file FILE or TELOQ_PASSWORD",
                   dialog);
        }
        state.plan.password = PromptPassword(lock);
        state.plan.havePassword = true;
    }
    LogEvent(events::Stage, JsonObject().Text(keys::Stage, "password").Text(keys::User, state.plan.user));
    headless::Replace(dialog, IDC_USER_NAME, state.plan.user);
    headless::Type(dialog, IDC_PASSWORD, state.plan.password);
    headless::Click(dialog, IDOK);
    state.passwordsInARow += 1;
}

OnlyNeededCheck onlyNeededCheck = nullptr;  // set once by the tool's main, before the run

void OnConfirm(HWND dialog, int id)
{
    state.twoStage = id == IDD_CONFIRM_TWO_STAGE;
    state.versionBefore = headless::ControlText(dialog, IDC_SOFTWARE_VERSION);
    state.productName = headless::ControlText(dialog, IDC_PRODUCT_NAME);
    LogEvent(events::Stage, JsonObject().Text(keys::Stage, "confirm"));
    LogEvent(events::DeviceIdentity,
             JsonObject()
                 .Text(keys::ProductName, state.productName)
                 .Text(keys::SerialNumber, headless::ControlText(dialog, IDC_SERIAL_NUMBER))
                 .Text(keys::MacAddress, headless::ControlText(dialog, IDC_MAC_ADDRESS))
                 .Text(keys::SoftwareVersion, state.versionBefore)
                 .Text(keys::HardwareVersion, headless::ControlText(dialog, IDC_HARDWARE_VERSION))
                 .Boolean(keys::TwoStage, state.twoStage));
    std::string result;
    std::string message;
    if (state.plan.onlyNeeded && onlyNeededCheck != nullptr &&
        onlyNeededCheck(state.productName, state.versionBefore, &result, &message)) {
        SetOutcome(StatusUpgraded, result, message);
        CancelDialog(dialog);
        return;
    }
    if (state.plan.dryRun || !state.plan.yes) {
        std::string would = "would upgrade " + state.productName + " at " + state.plan.device + " from " +
                            state.versionBefore + " to " + state.targetVersion +
                            (state.twoStage ? " in two stages" : "");
        SetOutcome(StatusUpgraded, state.plan.dryRun ? results::DryRun : results::NotConfirmed,
                   state.plan.dryRun ? "dry run: " + would : "not upgraded without --yes: " + would);
        CancelDialog(dialog);
        return;
    }
    state.awaitingRequest = true;
    headless::Click(dialog, IDOK);
}

void WatchUpload(Transfer& transfer, const std::string& caption)
{
    auto now = Clock::now();
    long bytes = 0;
    long total = 0;
    if (ReadUploadingCaption(caption, &bytes, &total) && bytes != transfer.bytes) {
        transfer.bytes = bytes;
        transfer.total = total;
        if (now - transfer.lastProgressEvent >= std::chrono::seconds(1) || bytes >= total) {
            transfer.lastProgressEvent = now;
            LogEvent(
                events::TransferProgress,
                JsonObject().Text(keys::Stage, transfer.stage).Integer(keys::Bytes, bytes).Integer(keys::Total, total));
        }
    }
    if (IsUpdatingCaption(caption) && !transfer.settling) {
        transfer.settling = true;
        state.transferComplete = transfer.total > 0 && transfer.bytes >= transfer.total;
        LogEvent(events::TransferEnd,
                 JsonObject()
                     .Text(keys::Stage, transfer.stage)
                     .Integer(keys::Bytes, std::max(transfer.bytes, 0L))
                     .Integer(keys::Total, transfer.total)
                     .Boolean(keys::Complete, state.transferComplete)
                     .Number(keys::Seconds, std::chrono::duration<double>(now - transfer.started).count()));
        LogEvent(events::Settling,
                 JsonObject().Text(keys::Stage, transfer.stage).Number(keys::Seconds, SettlingSeconds));
    }
}

// The progress line's words for a transfer: bytes while uploading, seconds while settling.
std::string UploadPhase(HWND dialog, const Transfer& transfer)
{
    char phase[160];
    if (transfer.settling) {
        int ticks = headless::ProgressPosition(dialog, IDC_PROGRESS);
        std::snprintf(phase, sizeof phase, "settling %s %d/%d s", transfer.stage.c_str(), ticks * SettlingTickMs / 1000,
                      static_cast<int>(SettlingSeconds + 0.5));
    } else {
        std::snprintf(phase, sizeof phase, "uploading %s %ld/%ld bytes", transfer.stage.c_str(),
                      std::max(transfer.bytes, 0L), std::max(transfer.total, 0L));
    }
    return phase;
}

void OnNewDialog(std::unique_lock<std::mutex>& lock, HWND dialog, int id)
{
    if (interruptRequested.load()) {
        CancelDialog(dialog);
        return;
    }
    if (id != IDD_CONNECTING && id != IDD_PASSWORD) {
        state.passwordsInARow = 0;
    }
    switch (id) {
    case IDD_WARNING:
        state.phase = "warning";
        LogEvent(events::Stage, JsonObject().Text(keys::Stage, "warning"));
        headless::Click(dialog, IDOK);
        break;
    case IDD_ADDRESS_ADAPTER:
    case IDD_ADDRESS_PHONE:
        state.phase = "address";
        OnAddress(lock, dialog);
        break;
    case IDD_PASSWORD:
        state.phase = "password";
        OnPassword(lock, dialog);
        break;
    case IDD_CONNECTING:
        state.appeared[dialog] = Clock::now();
        if (state.awaitingRequest) {
            state.awaitingRequest = false;
            state.phase = "upgrade request " + ExpectedStage();
            LogEvent(events::UpgradeRequest, JsonObject().Text(keys::Stage, ExpectedStage()));
        } else if (state.verifying) {
            state.phase = "verifying " + ExpectedStage();
            LogEvent(events::Stage, JsonObject().Text(keys::Stage, "verifying").Text(keys::For, ExpectedStage()));
        } else {
            state.phase = "connecting";
            LogEvent(events::Stage, JsonObject().Text(keys::Stage, "connecting"));
        }
        break;
    case IDD_CONFIRM:
    case IDD_CONFIRM_TWO_STAGE:
        state.phase = "confirm";
        OnConfirm(dialog, id);
        break;
    case IDD_WAITING:
        state.appeared[dialog] = Clock::now();
        if (state.transferSeen && ExpectedStage() == "transition") {
            // The transition stage is over, whatever it showed: the target stage follows.
            if (state.verifying) {
                LogEvent(events::Verification,
                         JsonObject().Text(keys::Stage, "transition").Text(keys::Result, "no failure shown"));
            }
            state.verifying = false;
            state.transitionDone = true;
            state.awaitingRequest = true;
        }
        state.phase = "waiting for the read request";
        LogEvent(events::Stage, JsonObject().Text(keys::Stage, "waiting").Text(keys::For, ExpectedStage()));
        break;
    case IDD_UPLOADING: {
        Transfer& transfer = state.transfers[dialog];
        transfer.stage = ExpectedStage();
        transfer.started = Clock::now();
        // The image's size until the first acknowledgement says it: a transfer that never starts
        // still ends with the size it would have had.
        transfer.total = static_cast<long>((transfer.stage == "transition" ? TransitionImage : TargetImage).size);
        state.verifying = false;
        state.transferSeen = true;
        state.transferComplete = false;
        std::string peer = DottedText(state.servedAddress);
        LogEvent(events::TransferStart, JsonObject()
                                            .Text(keys::Stage, transfer.stage)
                                            .Text(keys::PeerAddress, peer)
                                            .Integer(keys::PeerPort, state.servedPort));
        if (state.servedAddress != DottedValue(state.plan.device)) {
            // Served all the same, as the tool does: a device may ask from a second interface.
            LogEvent(events::PeerNotDevice, JsonObject()
                                                .Text(keys::Stage, transfer.stage)
                                                .Text(keys::PeerAddress, peer)
                                                .Integer(keys::PeerPort, state.servedPort)
                                                .Text(keys::Message, "the image is served to " + peer + ":" +
                                                                         std::to_string(state.servedPort) +
                                                                         ", not to the device " + state.plan.device));
        }
        break;
    }
    case IDD_SUCCESS:
        state.versionAfter = headless::ControlText(dialog, IDC_SOFTWARE_VERSION);
        state.phase = "success";
        LogEvent(events::Verification, JsonObject()
                                           .Text(keys::Stage, "target")
                                           .Text(keys::Result, "passed")
                                           .Text(keys::SoftwareVersion, state.versionAfter));
        SetOutcome(StatusUpgraded, results::Upgraded,
                   "upgraded " + state.productName + " at " + state.plan.device + " from " + state.versionBefore +
                       " to " + state.versionAfter);
        headless::Click(dialog, IDOK);
        break;
    default:
        Refuse(lock, "", dialog);
    }
}

// A Connecting or Waiting dialog that has stayed too long: the person gives up and cancels it.
void CheckPatience(HWND dialog, int id)
{
    auto found = state.appeared.find(dialog);
    if (found == state.appeared.end() || state.outcome.set ||
        Clock::now() - found->second < std::chrono::seconds(state.plan.timeoutSeconds)) {
        return;
    }
    std::string limit = std::to_string(state.plan.timeoutSeconds) + " s";
    if (id == IDD_WAITING) {
        SetOutcome(StatusFailed, results::Failed, "the device did not ask for the firmware within " + limit);
    } else if (state.verifying) {
        SetOutcome(StatusUnverified, results::Unverified, "the device did not answer the verification within " + limit);
    } else {
        SetOutcome(StatusFailed, results::Failed, "no answer from the device within " + limit);
    }
    CancelDialog(dialog);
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
            if (headless::TemplateId(*it) != 0) {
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
    HWND window = change.window;
    if (window == nullptr) {
        state.servedAddress = change.servedAddress;
        state.servedPort = change.servedPort;
        return;
    }
    switch (change.change) {
    case TopLevelChange::shown:
        if (lock == nullptr || !state.seen.insert(window).second) {
            break;
        }
        if (!change.isMessageBox) {
            OnNewDialog(*lock, window, change.templateId);
        } else if (change.caption != FailureCaption) {
            Refuse(*lock, "", window);
        } else {
            OnFailureBox(window, change.boxText);
        }
        break;
    case TopLevelChange::caption:
        if (state.transfers.count(window) != 0) {
            WatchUpload(state.transfers[window], change.caption);
        }
        break;
    case TopLevelChange::destroyed:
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
        Interrupt(lock, headless::TopLevelWindows());
    }
    for (const Change& change : batch) {
        ApplyChange(&lock, change);
    }
    for (auto& [window, since] : state.appeared) {
        if (int id = headless::TemplateId(window); id != 0) {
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

// Takes SIGINT and SIGTERM for the whole process: the first cancels the run as a person would, a
// second one (or one during the password prompt) ends it at once.
void SignalLoop(sigset_t signals)
{
    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0) {
            continue;
        }
        if (interruptRequested.exchange(true) || ReadingPassword()) {
            {
                std::lock_guard<std::mutex> guard(stateLock);
                SetOutcome(StatusFailed, results::Interrupted, "interrupted during " + state.phase);
            }
            ExitProcess(StatusFailed);
        }
    }
}

}  // namespace

void SetOnlyNeededCheck(OnlyNeededCheck check)
{
    onlyNeededCheck = check;
}

void StartAnswerer(const AnswerPlan& plan)
{
    sigset_t signals = BlockStopSignals();
    {
        std::lock_guard<std::mutex> guard(stateLock);
        state.plan = plan;
    }
    SelectBackend(HeadlessBackend(true));
    SetTopLevelObserver(Observe);
    SetTraceSink(ObserveTrace);
    SetExitCodeSource(DecideExitCode);
    LogEvent(events::Start, JsonObject()
                                .Text(keys::User, plan.user)
                                .Text(keys::PcAddress, plan.pcAddress.empty() ? "first offered" : plan.pcAddress)
                                .Text(keys::Mode, plan.dryRun ? "dry run"
                                                  : plan.yes  ? "upgrade"
                                                              : "confirm only")
                                .Integer(keys::Pid, getpid()));
    std::thread(SignalLoop, signals).detach();
    std::thread(AnswerLoop).detach();
}
