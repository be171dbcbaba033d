// The answerer's parts and what they share: the loop that watches the window model and decides
// the outcome (answerer.cpp), each dialog's answer (dialog_answers.cpp), and the transfer as the
// Uploading dialog's captions show it (transfer_watch.cpp).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/types.h"
#include "unattended/answerer.h"
#include "unattended/tool_windows.h"

namespace answerer {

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

// A change to a top-level window as the observer saw it; or, with no window, the peer the
// listener's trace names as served.
struct Change {
    tool_windows::WindowChange seen;
    std::uint32_t servedAddress = 0;
    std::uint16_t servedPort = 0;
};

// Everything the answerer knows of the run, guarded by stateLock: the answerer thread holds it for
// a whole round; the thread that ends the process takes it to decide the status.
extern std::mutex stateLock;
extern RunState state;
// Set by the signal thread, read by the answerer thread.
extern std::atomic<bool> interruptRequested;

// "transition" while the transition stage runs, else "target".
std::string ExpectedStage();
// The run's outcome, unless one is set already.
void SetOutcome(int status, const std::string& result, const std::string& message);

// dialog_answers.cpp; each needs stateLock.
// Works a dialog that has just opened, as the plan says; refuses one it has no answer for.
void OnNewDialog(std::unique_lock<std::mutex>& lock, HWND dialog, int id);
// Dismisses the failure box and takes its text as the outcome (a Cancel's echo aside).
void OnFailureBox(HWND box, const std::string& text);
// A dialog the answerer has no answer for: the run ends with status 2 and what the dialog shows.
[[noreturn]] void Refuse(std::unique_lock<std::mutex>& lock, const std::string& why, HWND dialog);
// The person cancels the dialog with its close box, which every dialog of the tool takes as Cancel.
void CancelDialog(HWND dialog);
// A Connecting or Waiting dialog that has stayed too long: the person gives up and cancels it.
void CheckPatience(HWND dialog, int id);

// transfer_watch.cpp; each needs stateLock.
// Follows an Uploading dialog's caption: progress events, and the transfer's end as the settling
// wait begins.
void WatchUpload(Transfer& transfer, const std::string& caption);
// The progress line's words for a transfer: bytes while uploading, seconds while settling.
std::string UploadPhase(HWND dialog, const Transfer& transfer);

}  // namespace answerer
