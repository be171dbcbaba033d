// Each dialog's answer as a person would give it from the plan, and the refusal of a dialog that no
// option answers.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/display_text.h"
#include "platform/platform.h"
#include "state/address.h"
#include "state/images.h"
#include "ui/dialogs.h"
#include "ui/failure.h"
#include "ui/resource_ids.h"
#include "unattended/answer_state.h"
#include "unattended/console.h"
#include "unattended/events.h"
#include "unattended/run_log.h"
#include "unattended/tool_windows.h"

namespace answerer {
namespace {

// A person types the password a second time when the device asks again at once (a device that
// still holds the nonce of an earlier run refuses its first use here), not a third.
constexpr int PasswordTries = 2;

std::string DottedText(std::uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
    return text;
}

// The address as typed into the address dialog, read as the dialog reads it.
std::uint32_t DottedValue(const std::string& text)
{
    std::uint32_t address = 0;
    ParseDottedAddress(text.c_str(), &address);
    return address;
}

// Reading blocks for as long as the person takes to type, so the lock is given up meanwhile and
// taken again before returning. The caller holds it on both sides, but other threads may have
// changed the state in between.
std::string PromptPassword(std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    EndProgress();
    std::string password =
        ReadPasswordWithoutEcho(DisplayText("Password for " + state.plan.user + "@" + state.plan.device + ": "));
    lock.lock();
    return password;
}

// Picks the PC address, types the device's address and presses OK. The target version is read here
// because OnConfirm later needs it for its message, when this dialog is gone.
void OnAddress(std::unique_lock<std::mutex>& lock, HWND dialog)
{
    state.targetVersion = VersionOfImageVersionLine(tool_windows::ControlText(dialog, IDC_IMAGE_VERSION));
    std::vector<std::string> offered = tool_windows::ComboItems(dialog, IDC_LOCAL_ADDRESS_LIST);
    int chosen = tool_windows::ComboSelection(dialog, IDC_LOCAL_ADDRESS_LIST);
    // Without a PC address in the plan the dialog's own selection stands. With one, the selection
    // is forgotten first, so that an address missing from the list is noticed and not replaced by
    // the preselected one.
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
        // Refuse does not return, so chosen is a valid index here. The list is touched only when
        // another entry is selected.
        if (chosen != tool_windows::ComboSelection(dialog, IDC_LOCAL_ADDRESS_LIST)) {
            tool_windows::ChooseItem(dialog, IDC_LOCAL_ADDRESS_LIST, chosen);
        }
    }
    // With nothing selected, chosen is negative and the event carries an empty address.
    std::string pcAddress =
        chosen >= 0 && chosen < static_cast<int>(offered.size()) ? offered[static_cast<std::size_t>(chosen)] : "";
    LogEvent(events::Stage, JsonObject()
                                .Text(keys::Stage, "address")
                                .Text(keys::PcAddress, pcAddress)
                                .Text(keys::TargetVersion, state.targetVersion));
    tool_windows::Type(dialog, IDC_ADDRESS, state.plan.device);
    tool_windows::Click(dialog, IDOK);
}

void OnPassword(std::unique_lock<std::mutex>& lock, HWND dialog)
{
    // The count rises with each answer, and OnNewDialog clears it at a dialog other than
    // connecting or password. With two tries, the dialogs that find 0 and 1 are answered and the
    // one that finds 2 ends the run.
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
        // The typed password stays in the plan, so a second request is answered with the same one
        // and the person is not prompted again.
        state.plan.havePassword = true;
    }
    LogEvent(events::Stage, JsonObject().Text(keys::Stage, "password").Text(keys::User, state.plan.user));
    tool_windows::Replace(dialog, IDC_USER_NAME, state.plan.user);
    tool_windows::Type(dialog, IDC_PASSWORD, state.plan.password);
    tool_windows::Click(dialog, IDOK);
    state.passwordsInARow += 1;
}

OnlyNeededCheck onlyNeededCheck = nullptr;  // set once by the tool's main, before the run

// Decides whether the upgrade goes ahead. The version and product name are kept in the state
// because the success message is built from them after this dialog has closed.
void OnConfirm(HWND dialog, int id)
{
    state.twoStage = id == IDD_CONFIRM_TWO_STAGE;
    state.versionBefore = tool_windows::ControlText(dialog, IDC_SOFTWARE_VERSION);
    state.productName = tool_windows::ControlText(dialog, IDC_PRODUCT_NAME);
    LogEvent(events::Stage, JsonObject().Text(keys::Stage, "confirm"));
    LogEvent(events::DeviceIdentity,
             JsonObject()
                 .Text(keys::ProductName, state.productName)
                 .Text(keys::SerialNumber, tool_windows::ControlText(dialog, IDC_SERIAL_NUMBER))
                 .Text(keys::MacAddress, tool_windows::ControlText(dialog, IDC_MAC_ADDRESS))
                 .Text(keys::SoftwareVersion, state.versionBefore)
                 .Text(keys::HardwareVersion, tool_windows::ControlText(dialog, IDC_HARDWARE_VERSION))
                 .Boolean(keys::TwoStage, state.twoStage));
    std::string result;
    std::string message;
    // When the check returns true, its result and message become the outcome and the dialog is
    // cancelled. Without a registered check the plan's onlyNeeded changes nothing.
    if (state.plan.onlyNeeded && onlyNeededCheck != nullptr &&
        onlyNeededCheck(state.productName, state.versionBefore, &result, &message)) {
        SetOutcome(StatusUpgraded, result, message);
        CancelDialog(dialog);
        return;
    }
    // A dry run wins over yes: with both set, the dialog is still cancelled. The status is
    // StatusUpgraded in either case, and the result tells a dry run from a missing confirmation.
    if (state.plan.dryRun || !state.plan.yes) {
        std::string would = "would upgrade " + state.productName + " at " + state.plan.device + " from " +
                            state.versionBefore + " to " + state.targetVersion +
                            (state.twoStage ? " in two stages" : "");
        SetOutcome(StatusUpgraded, state.plan.dryRun ? results::DryRun : results::NotConfirmed,
                   state.plan.dryRun ? "dry run: " + would : "not upgraded without --yes: " + would);
        CancelDialog(dialog);
        return;
    }
    // Set before the click, so that the connecting dialog that follows is logged as the upgrade
    // request and not as an ordinary connection.
    state.awaitingRequest = true;
    tool_windows::Click(dialog, IDOK);
}

}  // namespace

// Ends the process, and callers count on that: OnAddress goes on to use its index unchecked. An
// empty reason leaves out the parentheses in the message.
[[noreturn]] void Refuse(std::unique_lock<std::mutex>& lock, const std::string& why, HWND dialog)
{
    SetOutcome(
        StatusRefused, results::Refused,
        "no answer for this dialog" + (why.empty() ? "" : " (" + why + ")") + ":\n" + tool_windows::DialogText(dialog));
    // ExitProcess does not unwind the stack, so the lock's destructor would not run; it is
    // released by hand.
    lock.unlock();
    ExitProcess(StatusRefused);
}

// The flag goes up before the dialog closes, so that OnFailureBox passes over the abort message
// this causes. Callers with a reason to give set the outcome first.
void CancelDialog(HWND dialog)
{
    state.expectAbort = true;
    tool_windows::CloseBox(dialog);
}

// The box is dismissed whatever it says; the text then decides whether it is ignored, only logged,
// or made the outcome.
void OnFailureBox(HWND box, const std::string& text)
{
    tool_windows::DismissMessageBox(box);
    if (state.expectAbort && text == UserAbortFailure) {
        return;
    }
    // A failure after a complete transfer is the verification's result. It is logged here and
    // still handled by the cases below.
    if (state.verifying && state.transferComplete) {
        LogEvent(events::Verification, JsonObject().Text(keys::Stage, ExpectedStage()).Text(keys::Result, text));
    }
    // In a two-stage run a failed transition stage goes on to the target stage, as the tool does.
    if (state.transferSeen && ExpectedStage() == "transition") {
        LogEvent(events::Stage, JsonObject().Text(keys::Stage, "failure").Text(keys::Text, text));
        // Cleared so that the next waiting dialog does not log "no failure shown" for a transition
        // stage that has just failed.
        state.verifying = false;
        return;
    }
    // This one text means the upgrade could not be verified, which is reported apart from a
    // failure.
    SetOutcome(text == NoAnswerAfterUpgradeFailure ? StatusUnverified : StatusFailed,
               text == NoAnswerAfterUpgradeFailure ? results::Unverified : results::Failed, text);
}

// Answers a dialog by its id and moves the run's state along. The flags set by one dialog decide
// how the next is read, so the order of the assignments within a case matters.
void OnNewDialog(std::unique_lock<std::mutex>& lock, HWND dialog, int id)
{
    // After an interrupt no dialog is answered any more, not even one that would start the
    // upgrade.
    if (interruptRequested.load()) {
        CancelDialog(dialog);
        return;
    }
    // A connecting dialog between two password dialogs does not show that the password was
    // accepted, so it leaves the count alone.
    if (id != IDD_CONNECTING && id != IDD_PASSWORD) {
        state.passwordsInARow = 0;
    }
    switch (id) {
    case IDD_WARNING:
        state.phase = "warning";
        LogEvent(events::Stage, JsonObject().Text(keys::Stage, "warning"));
        tool_windows::Click(dialog, IDOK);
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
        // The same dialog appears for three purposes. A pending request is tested first and used
        // up, so a later connecting dialog counts as verification or a plain connection.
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
        // In a two-stage run the first waiting dialog comes before any transfer and skips this
        // block; the one after the transition transfer enters it and prepares the target stage's
        // request.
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
        // A new transfer starts its stage afresh: until it is complete, a failure box is not
        // logged as a verification result.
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
        // Read before the click below closes the dialog.
        state.versionAfter = tool_windows::ControlText(dialog, IDC_SOFTWARE_VERSION);
        state.phase = "success";
        LogEvent(events::Verification, JsonObject()
                                           .Text(keys::Stage, "target")
                                           .Text(keys::Result, "passed")
                                           .Text(keys::SoftwareVersion, state.versionAfter));
        SetOutcome(StatusUpgraded, results::Upgraded,
                   "upgraded " + state.productName + " at " + state.plan.device + " from " + state.versionBefore +
                       " to " + state.versionAfter);
        tool_windows::Click(dialog, IDOK);
        break;
    default:
        // An unknown dialog ends the run with its text in the message, as any guess at a button
        // could have effects on the device.
        Refuse(lock, "", dialog);
    }
}

// Limits only dialogs whose appearance was recorded, the connecting and waiting ones. With a
// timeout of 30 s nothing happens at 29 s, and at 30 s the dialog is cancelled. Once an outcome is
// set it does nothing, so it does not cancel the same dialog twice.
void CheckPatience(HWND dialog, int id)
{
    auto found = state.appeared.find(dialog);
    if (found == state.appeared.end() || state.outcome.set ||
        Clock::now() - found->second < std::chrono::seconds(state.plan.timeoutSeconds)) {
        return;
    }
    std::string limit = std::to_string(state.plan.timeoutSeconds) + " s";
    if (id == IDD_WAITING) {
        // The cases differ in what the silence means: the firmware was never fetched, the
        // upgrade's result is unknown, or the device did not answer at all.
        SetOutcome(StatusFailed, results::Failed, "the device did not ask for the firmware within " + limit);
    } else if (state.verifying) {
        SetOutcome(StatusUnverified, results::Unverified, "the device did not answer the verification within " + limit);
    } else {
        SetOutcome(StatusFailed, results::Failed, "no answer from the device within " + limit);
    }
    CancelDialog(dialog);
}

}  // namespace answerer

// The pointer is written without a lock, so this has to be called before dialogs are being
// answered.
void SetOnlyNeededCheck(OnlyNeededCheck check)
{
    answerer::onlyNeededCheck = check;
}
