// The answerer: works each dialog of the tool as a person would, from the unattended options, and
// turns what the dialogs show into log events, a progress line and the run's exit status.
#pragma once

#include <string>

#include "ui/dialogs.h"

struct AnswerPlan {
    std::string device;     // typed into the address dialog
    std::string pcAddress;  // chosen in the address list; "" keeps the first offered
    std::string user = DefaultUserName;
    bool havePassword = false;
    std::string password;
    bool mayPrompt = false;    // ask on the terminal, without echo, when the device wants a password
    bool yes = false;          // press Upgrade in the confirm dialog
    bool dryRun = false;       // said explicitly: stop at the confirm dialog
    bool onlyNeeded = false;   // stop at the confirm dialog when the check below says so
    int timeoutSeconds = 120;  // how long a Connecting or Waiting dialog may stay
};

// The exit statuses of an unattended run.
enum UnattendedStatus {
    StatusUpgraded = 0,    // upgraded and verified, or a dry run done
    StatusFailed = 1,      // the upgrade failed (or was interrupted)
    StatusRefused = 2,     // a usage error, or a dialog the answerer has no answer for
    StatusUnverified = 3,  // the outcome could not be verified
};

// For onlyNeeded, set by the tool's main: given the product name and software version the confirm
// dialog shows, true with the outcome's result and message when the device is to be left as it is
// (already on the target version, or of another product).
using OnlyNeededCheck = bool (*)(const std::string& productName, const std::string& softwareVersion,
                                 std::string* result, std::string* message);
void SetOnlyNeededCheck(OnlyNeededCheck check);

// Puts the answerer behind the tool's windows, takes the console's stop requests (a first one
// cancels the run as a person would), writes the start event and starts answering. From here on,
// the process's exit status is the run's outcome. Call on the main thread before the tool's entry
// point, with the run log open.
void StartAnswerer(const AnswerPlan& plan);
