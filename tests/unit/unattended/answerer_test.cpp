// The answerer in the process it answers: the tool's own dialogs, opened by a test as the tool would
// open them, on the headless backend. Each run is a child process (the answerer decides how it
// ends); the test reads what each dialog returned, the values the dialogs stored, the log's events
// and the exit status.
#include "unattended/answerer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "state/device.h"
#include "state/images.h"
#include "state/run.h"
#include "tests/support/child_run.h"
#include "tftp/captions.h"
#include "tools/sample_run/sample_run.h"
#include "ui/dialogs.h"
#include "ui/failure.h"
#include "ui/resource_ids.h"
#include "unattended/events.h"
#include "unattended/json.h"
#include "unattended/run_log.h"

namespace {

using Event = std::map<std::string, std::string>;

// What the parent process knows of one child run: how it ended with the transcript of its notes,
// and the log's events in the order they were written. Nothing the child changed in its own
// globals comes back, so a test that wants such a value has to note it in the transcript.
struct AnswerRun {
    ChildOutcome child;
    std::vector<Event> events;

    // The first event of that name with that stage ("" for any); an empty event when there is none.
    Event Find(const std::string& name, const std::string& stage = "") const
    {
        // Every event needs the event key, since at() throws without it; the stage is optional, so
        // count() is asked before at(). The event comes back as a copy, which lets the tests use
        // operator[] on it: a missing key reads as "" and the stored events stay unchanged.
        for (const Event& event : events) {
            bool staged = stage.empty() || (event.count(keys::Stage) != 0 && event.at(keys::Stage) == stage);
            if (event.at(keys::Event) == name && staged) {
                return event;
            }
        }
        return {};
    }
    // With no outcome in the log this is an empty event, so a comparison with an expected result
    // fails instead of throwing.
    Event Outcome() const { return Find(events::Outcome); }
};

// The dialog's result as the tool's code would get it, into the transcript.
void Modal(const char* name, int templateId, DLGPROC procedure)
{
    // Blocks until the dialog procedure ends the dialog; the transcripts below show 1 for an
    // accepted dialog and 0 for a cancelled one. When the answerer ends the process while the
    // dialog is open, the note after this call is never made.
    INT_PTR result = DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(templateId), nullptr, procedure, 0);
    Note(std::string(name) + " " + std::to_string(result));
}

// Runs the dialogs in a child with the answerer behind them, the sample run's values in place.
AnswerRun Answer(const AnswerPlan& plan, const std::function<void()>& dialogs)
{
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal. The descriptor is closed at once because the child opens the log
    // by its name.
    char path[] = "/tmp/answerer_test_XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    AnswerRun run;
    run.child = RunInChild(
        [&] {
            FillSampleRun();
            // Set after the sample values so that this size is the one in force; the transfer test
            // expects it back as the total.
            TargetImage.size = 753558;
            std::string error;
            if (!OpenRunLog({plan.device, path, false}, &error)) {
                Fail(error);
            }
            // The log is open before the answerer starts, and the answerer runs before the first
            // dialog opens: a modal dialog does not return until something answers it.
            StartAnswerer(plan);
            dialogs();
        },
        nullptr, {.timeLimitMs = 20000});
    // Read only after the child has ended, so the log is complete. A line that is not a flat JSON
    // object is passed over, and its event then counts as missing in the test's checks.
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        Event event;
        if (ParseFlatJson(line, &event)) {
            run.events.push_back(event);
        }
    }
    std::remove(path);
    return run;
}

// A plan that can answer a whole run: device, password and the confirmation. Each test changes
// only the fields its case is about; the user is not set, and the tests expect "admin" for it.
AnswerPlan Plan()
{
    AnswerPlan plan;
    plan.device = "10.1.0.77";
    plan.havePassword = true;
    plan.password = "teloq";
    plan.yes = true;
    return plan;
}

TEST(Answerer, WorksEachDialogOfAWholeRunAndEndsUpgraded)
{
    AnswerPlan plan = Plan();
    plan.pcAddress = "10.1.0.2";
    AnswerRun run = Answer(plan, [] {
        Modal("warning", IDD_WARNING, WarningDialogProc);
        Modal("address", IDD_ADDRESS_ADAPTER, AddressDialogProc);
        Note(std::string("typed ") + DeviceAddressText + " from " + std::to_string(LocalAddress));
        Modal("password", IDD_PASSWORD, PasswordDialogProc);
        Note(std::string("credentials ") + DigestState.userName + " " + DigestState.password);
        Modal("confirm", IDD_CONFIRM, ConfirmDialogProc);
        Modal("success", IDD_SUCCESS, SuccessDialogProc);
    });
    ASSERT_TRUE(run.child.exited) << run.child.transcript;
    EXPECT_EQ(run.child.exitCode, StatusUpgraded) << run.child.transcript;
    EXPECT_EQ(run.child.transcript, "warning 1\naddress 1\ntyped 10.1.0.77 from " + std::to_string(SampleAddresses[1]) +
                                        "\npassword 1\ncredentials admin teloq\nconfirm 1\nsuccess 1\n");
    Event address = run.Find(events::Stage, "address");
    EXPECT_EQ(address[keys::PcAddress], "10.1.0.2");
    EXPECT_EQ(address[keys::TargetVersion], "4.1.15");
    EXPECT_EQ(run.Find(events::DeviceIdentity)[keys::SoftwareVersion], "4.0.9");
    EXPECT_EQ(run.Outcome()[keys::Result], results::Upgraded);
    // The reader hands every value over as text, so numbers and booleans are compared as strings
    // here and in the tests below.
    EXPECT_EQ(run.Outcome()[keys::Status], "0");
    EXPECT_EQ(run.Outcome()[keys::VersionBefore], "4.0.9");
}

// The address dialog is still accepted (1) and the confirmation is cancelled (0). Such a run exits
// with the same status as an upgrade, so the outcome's result is what tells the two apart. A dry
// run wins over yes: with both set, the result is DryRun.
TEST(Answerer, StopsAtTheConfirmationWithoutYesOrInADryRun)
{
    struct Case {
        const char* name;
        bool yes;
        bool dryRun;
        const char* result;
    };
    const Case cases[] = {
        {"no --yes", false, false, results::NotConfirmed},
        {"--dry-run", false, true, results::DryRun},
        {"--dry-run beats --yes", true, true, results::DryRun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerPlan plan = Plan();
        plan.yes = c.yes;
        plan.dryRun = c.dryRun;
        AnswerRun run = Answer(plan, [] {
            Modal("address", IDD_ADDRESS_ADAPTER, AddressDialogProc);
            Modal("confirm", IDD_CONFIRM_TWO_STAGE, ConfirmDialogProc);
            // The tool's echo of the Cancel: not a failure of the run.
            ReportFailure(UserAbortFailure);
        });
        ASSERT_TRUE(run.child.exited) << run.child.transcript;
        EXPECT_EQ(run.child.exitCode, StatusUpgraded);
        EXPECT_EQ(run.child.transcript, "address 1\nconfirm 0\n");
        EXPECT_EQ(run.Outcome()[keys::Result], c.result);
        EXPECT_NE(run.Outcome()[keys::Message].find("from 4.0.9 to 4.1.15 in two stages"), std::string::npos)
            << run.Outcome()[keys::Message];
        // The two-stage template is opened with the same dialog procedure as the plain one, and
        // the answerer has to report the difference, here and in the message above.
        EXPECT_EQ(run.Find(events::DeviceIdentity)[keys::TwoStage], "true");
    }
}

// The tool's modal dialogs by template id, as the tool opens them; AbortBox is the failure box that
// echoes a Cancel.
constexpr int AbortBox = 0;
// Opens the listed dialogs one after another, each when the one before has returned, so the list
// is the exact order the answerer sees. An id without a row in the table opens nothing and leaves
// no note, which shows up as a missing transcript line.
void OpenInTurn(const std::vector<int>& dialogs)
{
    struct Known {
        int id;
        const char* name;
        DLGPROC procedure;
    };
    const Known known[] = {{IDD_WARNING, "warning", WarningDialogProc},
                           {IDD_PASSWORD, "password", PasswordDialogProc},
                           {IDD_CONFIRM, "confirm", ConfirmDialogProc},
                           {IDD_SUCCESS, "success", SuccessDialogProc}};
    for (int id : dialogs) {
        if (id == AbortBox) {
            ReportFailure(UserAbortFailure);
        }
        for (const Known& k : known) {
            if (k.id == id) {
                Modal(k.name, k.id, k.procedure);
            }
        }
    }
}

// The count covers password requests that follow each other directly. Three in a row give 1, 1, 0:
// typed, typed again, cancelled. With the warning dialog after the second, the next request counts
// as a first one and is typed, so that run still ends upgraded.
TEST(Answerer, TypesThePasswordTwiceWhenAskedAgainAtOnceThenGivesUp)
{
    struct Case {
        const char* name;
        std::vector<int> dialogs;
        const char* transcript;
        int status;
    };
    const Case cases[] = {
        {"asked again at once",
         {IDD_PASSWORD, IDD_PASSWORD, IDD_CONFIRM, IDD_SUCCESS},
         "password 1\npassword 1\nconfirm 1\nsuccess 1\n",
         StatusUpgraded},
        {"asked a third time",
         {IDD_PASSWORD, IDD_PASSWORD, IDD_PASSWORD, AbortBox},
         "password 1\npassword 1\npassword 0\n",
         StatusFailed},
        // Another dialog between two requests starts the count again.
        {"another dialog between",
         {IDD_PASSWORD, IDD_PASSWORD, IDD_WARNING, IDD_PASSWORD, IDD_CONFIRM, IDD_SUCCESS},
         "password 1\npassword 1\nwarning 1\npassword 1\nconfirm 1\nsuccess 1\n",
         StatusUpgraded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerRun run = Answer(Plan(), [&c] { OpenInTurn(c.dialogs); });
        ASSERT_TRUE(run.child.exited) << run.child.transcript;
        EXPECT_EQ(run.child.transcript, c.transcript);
        EXPECT_EQ(run.child.exitCode, c.status);
        EXPECT_EQ(run.Find(events::Stage, "password")[keys::User], "admin");
        // Only the run that gave up has this message; there the abort box that follows the Cancel
        // must not replace the reason with its own text.
        if (c.status == StatusFailed) {
            EXPECT_EQ(run.Outcome()[keys::Message], "the device refused the password for user \"admin\"");
        }
    }
}

// Where the plan holds no answer, the run has to end with its own status and a message that names
// the open question, before any dialog returns to the tool's code.
TEST(Answerer, RefusesToGuessWhatNoOptionAnswers)
{
    struct Case {
        const char* name;
        AnswerPlan plan;
        std::function<void()> dialogs;
        const char* said;  // in the outcome's message, with what the dialog shows
    };
    AnswerPlan noPassword = Plan();
    noPassword.havePassword = false;
    AnswerPlan otherPc = Plan();
    otherPc.pcAddress = "10.9.9.9";
    AnswerPlan nullAddress = Plan();
    nullAddress.device = "0.0.0.0";
    const Case cases[] = {
        {"no password", noPassword, [] { Modal("password", IDD_PASSWORD, PasswordDialogProc); },
         "the device asks for a password and none was given"},
        {"a PC address not offered", otherPc, [] { Modal("address", IDD_ADDRESS_ADAPTER, AddressDialogProc); },
         "the PC address 10.9.9.9 is not offered"},
        // The address dialog refuses the address with a box of its own: neither OK nor a retry is guessed.
        {"the address refused", nullAddress, [] { Modal("address", IDD_ADDRESS_PHONE, AddressDialogProc); },
         "Error: Invalid IP Address"},
        {"a box it does not know", Plan(), [] { MessageBoxA(nullptr, "Disk full", "Windows", MB_OK); },
         "Windows: Disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerRun run = Answer(c.plan, c.dialogs);
        ASSERT_TRUE(run.child.exited) << run.child.transcript;
        EXPECT_EQ(run.child.exitCode, StatusRefused);
        // Modal notes a result only after its dialog returns, so an empty transcript means the
        // process ended inside it. The message box case notes nothing in any event; there the
        // status and the message carry the check.
        EXPECT_EQ(run.child.transcript, "") << "the dialog was answered";
        EXPECT_EQ(run.Outcome()[keys::Result], results::Refused);
        EXPECT_NE(run.Outcome()[keys::Message].find(c.said), std::string::npos) << run.Outcome()[keys::Message];
    }
}

// Unlike an unknown box, a failure box is closed and the code after it goes on, which the
// "dismissed" note proves. The exit status then follows from the failure's text: no answer after
// the upgrade is unverified, the other three are failed.
TEST(Answerer, TheFailureBoxDecidesTheStatus)
{
    struct Case {
        const char* failure;
        int status;
        const char* result;
    };
    const Case cases[] = {
        {VersionMismatchFailure, StatusFailed, results::Failed},
        {NoResponseFailure, StatusFailed, results::Failed},
        {NoAnswerAfterUpgradeFailure, StatusUnverified, results::Unverified},
        // Without a Cancel before it, "User Abort" is the run's failure too.
        {UserAbortFailure, StatusFailed, results::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        AnswerRun run = Answer(Plan(), [&c] {
            ReportFailure(c.failure);
            Note("dismissed");
        });
        ASSERT_TRUE(run.child.exited) << run.child.transcript;
        EXPECT_EQ(run.child.transcript, "dismissed\n");
        EXPECT_EQ(run.child.exitCode, c.status);
        EXPECT_EQ(run.Outcome()[keys::Result], c.result);
        EXPECT_EQ(run.Outcome()[keys::Message], c.failure);
    }
}

// The upload window opens and closes with no transfer in between, yet a transfer end must be
// logged: 0 bytes of 753558, not complete. The total can only come from the image size set in
// Answer, as no transfer reported one.
TEST(Answerer, ATransferThatNeverStartedEndsWithTheImageSize)
{
    AnswerRun run = Answer(Plan(), [] {
        Modal("confirm", IDD_CONFIRM, ConfirmDialogProc);
        HWND uploading =
            CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(IDD_UPLOADING), nullptr, ProgressDialogProc, 0);
        ShowWindow(uploading, SW_SHOWNORMAL);
        char caption[256];
        // The caption is the one place in this run that names the stage: "Target" here is expected
        // as "target" in the event.
        wsprintfA(caption, UpdatingCaptionFormat, "Target", "10.1.0.77");
        SetWindowTextA(uploading, caption);
        DestroyWindow(uploading);
        ReportFailure(UploadIncompleteFailure);
    });
    ASSERT_TRUE(run.child.exited) << run.child.transcript;
    Event end = run.Find(events::TransferEnd);
    EXPECT_EQ(end[keys::Stage], "target");
    EXPECT_EQ(end[keys::Bytes], "0");
    EXPECT_EQ(end[keys::Total], "753558");
    EXPECT_EQ(end[keys::Complete], "false");
    EXPECT_EQ(run.Find(events::Settling)[keys::Seconds], "29.984");
    EXPECT_EQ(run.child.exitCode, StatusFailed);
    EXPECT_EQ(run.Outcome()[keys::Message], UploadIncompleteFailure);
}

}  // namespace
