// The dialog procedures on the headless backend: what each dialog shows as it opens, how it ends and
// what it stores; the modeless dialogs' Cancel; CenterOnScreen.
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/child_run.h"
#include "tests/unit/ui/dialog_harness.h"
#include "ui/resource_ids.h"
#include "ui/texts.h"

namespace {

using namespace ui_test;
using namespace headless;

// Drives the dialog procedures on the headless backend and checks what they show, return and
// store. RunModal opens a dialog on the test's thread while a lambda works it from a second one,
// so changes on screen are awaited with Eventually and stored values are mostly read after the
// dialog has closed. The procedures work on global state such as DeviceAddress, LocalAddress,
// stageIsTarget and DigestState; the fixture loads the sample run before each test, and a test
// sets what it needs to differ. Dialogs whose Cancel ends the process run in a child, judged by
// its exit code and transcript.
std::string UpgradeFileName()
{
    char name[128];
    GetUpgradeFileName(name, sizeof name);
    return name;
}

// Gives lower-case digits without prefix or leading zeros, the form expected in the upgrade file's
// name: 0x00ab becomes "ab".
std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

TEST_F(DialogTest, WarningOpensWithProductCaptionAndFocusOnCancel)
{
    // How the dialog is left right after it opens, and what that gives.
    enum class Action { Enter, TabThenEnter, ClickContinue, ClickCancel, Escape, CloseBox };
    struct Case {
        const char* product;
        Action action;
        INT_PTR result;
    };
    const Case cases[] = {
        {"Teloq-4400", Action::Enter, 0},          // Cancel is the default button and has the focus
        {"ODM-Product", Action::TabThenEnter, 1},  // the text box is no tab stop: Tab reaches Continue
        {"Teloq-4400", Action::ClickContinue, 1}, {"Teloq-4400", Action::ClickCancel, 0},
        {"Teloq-4400", Action::Escape, 0},        {"Teloq-4400", Action::CloseBox, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product + std::string(" action ") + std::to_string(static_cast<int>(c.action)));
        // The caption is built from this global as the dialog opens, so it has to be set before
        // RunModal.
        std::strcpy(ProductDisplayName, c.product);
        INT_PTR result = RunModal(IDD_WARNING, WarningDialogProc, [&](HWND dialog) {
            EXPECT_EQ(Caption(dialog), c.product + std::string(" Firmware Upgrade"));
            EXPECT_EQ(ControlText(dialog, IDC_WARNING_TEXT), UpgradeWarningText);
            EXPECT_EQ(ControlText(dialog, IDOK), "Continue");
            EXPECT_EQ(ControlText(dialog, IDCANCEL), "Cancel");
            EXPECT_EQ(FocusId(dialog), IDCANCEL);
            ExpectCentred(dialog);
            switch (c.action) {
            case Action::Enter:
                PressKey(dialog, VK_RETURN);
                break;
            case Action::TabThenEnter:
                // Three Tabs lead to Continue, Cancel and Continue again, which shows a ring of
                // just two stops. Each step waits for the focus to arrive before the next key, so
                // that Enter is pressed with Continue focused and the dialog returns 1.
                PressKey(dialog, VK_TAB);
                EXPECT_TRUE(Eventually([&] { return FocusId(dialog) == IDOK; }));
                PressKey(dialog, VK_TAB);
                EXPECT_TRUE(Eventually([&] { return FocusId(dialog) == IDCANCEL; }));
                PressKey(dialog, VK_TAB);
                EXPECT_TRUE(Eventually([&] { return FocusId(dialog) == IDOK; }));
                PressKey(dialog, VK_RETURN);
                break;
            case Action::ClickContinue:
                Click(dialog, IDOK);
                break;
            case Action::ClickCancel:
                Click(dialog, IDCANCEL);
                break;
            case Action::Escape:
                PressKey(dialog, VK_ESCAPE);
                break;
            case Action::CloseBox:
                CloseBox(dialog);
                break;
            }
        });
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(DialogTest, AddressDialogOpensWithTheFamilysHelpAndThePcAddressesInTableOrder)
{
    struct Case {
        int templateId;
        // ProductFamily is also the name of a global variable, assigned in the loop below, which
        // hides the type; the enum keyword is needed to reach it. Before :: the variable is
        // ignored, so ProductFamily::adapter works without it.
        enum ProductFamily family;
        const char* help;
        const char* icon;
    };
    const Case cases[] = {
        {IDD_ADDRESS_ADAPTER, ProductFamily::adapter, AdapterAddressHelpText, "#106"},
        {IDD_ADDRESS_PHONE, ProductFamily::phone, PhoneAddressHelpText, "#286"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateId);
        ProductFamily = c.family;
        std::strcpy(ProductDisplayName, "ODM-Product");
        INT_PTR result = RunModal(c.templateId, AddressDialogProc, [&](HWND dialog) {
            EXPECT_EQ(Caption(dialog), "ODM-Product Firmware Upgrade");
            EXPECT_EQ(ControlText(dialog, IDC_NOTICE), UpgradeIntroText);
            EXPECT_EQ(ControlText(dialog, IDC_HELP_TEXT), c.help);
            EXPECT_EQ(ControlText(dialog, IDC_IMAGE_VERSION), "Version 4.1.15");
            // Passes the text on screen to the function that reads the version out of such a line,
            // so the dialog's wording and that reader have to agree.
            EXPECT_EQ(VersionOfImageVersionLine(ControlText(dialog, IDC_IMAGE_VERSION)), "4.1.15");
            EXPECT_EQ(ControlText(dialog, IDC_ADDRESS), "0.0.0.0");
            EXPECT_EQ(ControlText(dialog, IDOK), "OK");
            EXPECT_EQ(ControlText(dialog, IDCANCEL), "Cancel");
            EXPECT_EQ(ComboItems(dialog, IDC_LOCAL_ADDRESS_LIST),
                      (std::vector<std::string>{"192.168.1.20", "10.1.0.2", "172.16.254.9"}));
            EXPECT_EQ(ComboSelection(dialog, IDC_LOCAL_ADDRESS_LIST), 0);
            EXPECT_EQ(FocusId(dialog), IDC_ADDRESS);
            ExpectCentred(dialog);
            Click(dialog, IDCANCEL);
        });
        EXPECT_EQ(result, 0);
    }
}

TEST_F(DialogTest, AddressDialogAcceptsATypedAddressWithTheChosenPcAddress)
{
    // The stage flag becomes the last character of the file name: 1 gives ".bi1" and 0 gives
    // ".bi0".
    for (int stage : {1, 0}) {
        SCOPED_TRACE(stage);
        stageIsTarget = stage;
        {
            // SetUp runs once for both passes, so the first pass's trace line must be dropped here
            // or the comparison at the end would see two.
            std::lock_guard<std::mutex> guard(traceLock);
            traceLines.clear();
        }
        // Draws the next two numbers ahead, then seeds again with the same value so that the
        // dialog meets the same sequence. It should use up first for the file name and leave
        // second for the check after it; a dialog that drew no number, or two, would leave a
        // different one.
        crt::srand(4242);
        // Only the low 16 bits go into the name, so it holds at most four hex digits.
        const int first = crt::rand() & 0xffff;
        const int second = crt::rand();
        crt::srand(4242);
        INT_PTR result = RunModal(IDD_ADDRESS_ADAPTER, AddressDialogProc, [&](HWND dialog) {
            ChooseItem(dialog, IDC_LOCAL_ADDRESS_LIST, 2);
            // Makes sure the choice has taken effect before OK is clicked, since LocalAddress is
            // expected to come from the selected item.
            EXPECT_TRUE(Eventually([&] { return ComboSelection(dialog, IDC_LOCAL_ADDRESS_LIST) == 2; }));
            Type(dialog, IDC_ADDRESS, "10.1.0.123");
            Click(dialog, IDOK);
        });
        EXPECT_EQ(result, 1);
        EXPECT_STREQ(DeviceAddressText, "10.1.0.123");
        EXPECT_EQ(DeviceAddress, 0x0A01007Bu);
        EXPECT_EQ(LocalAddress, SampleAddresses[2]);
        EXPECT_EQ(UpgradeFileName(), "/teloq" + Hex(first) + ".bi" + std::to_string(stage));
        EXPECT_EQ(crt::rand(), second) << "exactly one draw";
        std::lock_guard<std::mutex> guard(traceLock);
        // The chosen PC address in hex: ac, 10, fe and 09 are 172, 16, 254 and 9, the third item
        // of the list. Comparing the whole vector also shows that nothing else was traced.
        EXPECT_EQ(traceLines, std::vector<std::string>{"+++ using ac10fe09\n"});
    }
}

TEST_F(DialogTest, AddressDialogRejectsTheNullAddressAndStaysOpen)
{
    crt::srand(77);
    const int first = crt::rand() & 0xffff;
    const int second = crt::rand();
    crt::srand(77);
    INT_PTR result = RunModal(IDD_ADDRESS_ADAPTER, AddressDialogProc, [&](HWND dialog) {
        // The second try shows that a refusal leaves the dialog able to refuse again, not just to
        // survive once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            Click(dialog, IDOK);  // the untouched field reads 0.0.0.0
            HWND box = WaitForMessageBox();
            // A failed ASSERT leaves only this lambda, not the test. RunModal then finds the
            // dialog still open, records a failure and closes it.
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(MessageBoxText(box), "Invalid IP Address");
            EXPECT_EQ(Caption(box), "Error");
            EXPECT_FALSE(IsEnabled(dialog)) << "the box is owned by the address dialog";
            EXPECT_STREQ(DeviceAddressText, "0.0.0.0");
            EXPECT_EQ(DeviceAddress, 0u);
            DismissMessageBox(box);
            // The next click needs the dialog enabled again, so wait until the box has let go of
            // it and the focus is back on the address field.
            EXPECT_TRUE(Eventually([&] { return IsEnabled(dialog) && FocusId(dialog) == IDC_ADDRESS; }));
            EXPECT_TRUE(IsVisible(dialog));
            // The file name is still empty, so a refused address has not produced one.
            EXPECT_EQ(UpgradeFileName(), "");
        }
        Type(dialog, IDC_ADDRESS, "10.1.0.7");
        Click(dialog, IDOK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(DeviceAddress, 0x0A010007u);
    EXPECT_EQ(LocalAddress, SampleAddresses[0]);
    EXPECT_EQ(UpgradeFileName(), "/teloq" + Hex(first) + ".bi1");
    EXPECT_EQ(crt::rand(), second) << "rejected tries draw no random number";
}

TEST_F(DialogTest, AddressDialogWithAnEmptyTableKeepsAnyLocalAddress)
{
    std::memset(LocalAddressTable, 0, sizeof LocalAddressTable);
    // Cleared as well, because with an empty list there is no item to take an address from. OK
    // must still be accepted, and LocalAddress then stays 0, which stands for any local address.
    LocalAddress = 0;
    INT_PTR result = RunModal(IDD_ADDRESS_PHONE, AddressDialogProc, [&](HWND dialog) {
        EXPECT_TRUE(ComboItems(dialog, IDC_LOCAL_ADDRESS_LIST).empty());
        EXPECT_EQ(ComboSelection(dialog, IDC_LOCAL_ADDRESS_LIST), CB_ERR);
        Type(dialog, IDC_ADDRESS, "10.1.0.123");
        Click(dialog, IDOK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(DeviceAddress, 0x0A01007Bu);
    EXPECT_EQ(LocalAddress, 0u);
}

TEST_F(DialogTest, AddressDialogFullTableOffersEightAddresses)
{
    for (int i = 0; i < 8; ++i) LocalAddressTable[i] = 0x0A000001u + static_cast<std::uint32_t>(i);
    INT_PTR result = RunModal(IDD_ADDRESS_ADAPTER, AddressDialogProc, [&](HWND dialog) {
        std::vector<std::string> items = ComboItems(dialog, IDC_LOCAL_ADDRESS_LIST);
        ASSERT_EQ(items.size(), 8u);
        EXPECT_EQ(items.back(), "10.0.0.8");
        ChooseItem(dialog, IDC_LOCAL_ADDRESS_LIST, 7);
        Type(dialog, IDC_ADDRESS, "10.1.0.123");
        Click(dialog, IDOK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(LocalAddress, 0x0A000008u);
}

TEST_F(DialogTest, AddressDialogCancelStoresNothing)
{
    // The seed is set again after one draw, so if Cancel draws nothing, the next number is this
    // same one.
    crt::srand(5);
    const int first = crt::rand();
    crt::srand(5);
    // A known name, so that Cancel replacing or clearing it would show.
    SetUpgradeFileName("/teloq1.bi1");
    const std::uint32_t deviceBefore = DeviceAddress;
    INT_PTR result = RunModal(IDD_ADDRESS_ADAPTER, AddressDialogProc, [&](HWND dialog) {
        ChooseItem(dialog, IDC_LOCAL_ADDRESS_LIST, 1);
        Type(dialog, IDC_ADDRESS, "10.1.0.123");
        // Waits until the typed text is in the field, so that Cancel discards a real edit instead
        // of outrunning the typing.
        EXPECT_TRUE(Eventually([&] { return ControlText(dialog, IDC_ADDRESS) == "10.1.0.123"; }));
        Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(DeviceAddress, deviceBefore);
    // Item 1 was chosen, yet entry 0 is still in force: a selection counts only once OK accepts
    // it.
    EXPECT_EQ(LocalAddress, SampleAddresses[0]);
    EXPECT_EQ(UpgradeFileName(), "/teloq1.bi1");
    EXPECT_EQ(crt::rand(), first);
}

TEST_F(DialogTest, ConfirmDialogShowsTheDeviceValuesUnderTheTargetVersion)
{
    // The stage 0 notice is the ordinary one followed by a note that names the transition version.
    // The note is spelled out here, so a change to its wording, line breaks or version number
    // fails the test.
    const std::string twoStageText = std::string(ConfirmNoticeText) +
                                     "\r\n\r\nNote: Since your current firmware version\r\n"
                                     "is older than 3.1.4, this upgrade procedure\r\n"
                                     "requires additional steps and will be\r\n"
                                     "slightly longer.\r\n";
    struct Case {
        int templateId;
        int stage;
        std::string notice;
        bool upgrade;  // press Upgrade, else Cancel
    };
    const Case cases[] = {
        {IDD_CONFIRM, 1, ConfirmNoticeText, true},
        {IDD_CONFIRM, 1, ConfirmNoticeText, false},
        {IDD_CONFIRM_TWO_STAGE, 0, twoStageText, true},
        {IDD_CONFIRM_TWO_STAGE, 0, twoStageText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateId);
        stageIsTarget = c.stage;
        INT_PTR result = RunModal(c.templateId, ConfirmDialogProc, [&](HWND dialog) {
            // Both stages expect the same caption: even when the transition image goes first, it
            // names the final version, 4.1.15, and not 3.1.4.
            EXPECT_EQ(Caption(dialog), "Confirm Upgrade to Ver. 4.1.15");
            EXPECT_EQ(ControlText(dialog, IDC_NOTICE), c.notice);
            EXPECT_EQ(ControlText(dialog, IDC_SERIAL_NUMBER), "TQ44A0012345");
            EXPECT_EQ(ControlText(dialog, IDC_MAC_ADDRESS), "00:1A:2B:3C:4D:5E");
            EXPECT_EQ(ControlText(dialog, IDC_SOFTWARE_VERSION), "4.0.9");
            EXPECT_EQ(ControlText(dialog, IDC_HARDWARE_VERSION), "2.0.1");
            EXPECT_EQ(ControlText(dialog, IDC_PRODUCT_NAME), "Teloq-4400");
            EXPECT_EQ(ControlText(dialog, IDOK), "Upgrade");
            EXPECT_EQ(FocusId(dialog), IDOK);
            ExpectCentred(dialog);
            Click(dialog, c.upgrade ? IDOK : IDCANCEL);
        });
        EXPECT_EQ(result, c.upgrade ? 1 : 0);
    }
}

TEST_F(DialogTest, PasswordDialogOffersAdminEveryTimeAndStoresAtMost126Characters)
{
    // Values left from before, which the dialog must not offer: it has to open with "admin" and an
    // empty password whatever is stored.
    std::strcpy(DigestState.userName, "old user");
    std::strcpy(DigestState.password, "old password");
    // Four characters more than the 126 that are kept.
    const std::string typed(130, 'p');
    std::string typedUser;
    INT_PTR first = RunModal(IDD_PASSWORD, PasswordDialogProc, [&](HWND dialog) {
        EXPECT_EQ(Caption(dialog), "Enter Password Information");
        EXPECT_EQ(ControlText(dialog, IDC_NOTICE), PasswordNoticeText);
        EXPECT_EQ(ControlText(dialog, IDC_USER_NAME), "admin");
        EXPECT_EQ(ControlText(dialog, IDC_PASSWORD), "");
        EXPECT_EQ(FocusId(dialog), IDC_PASSWORD);
        ExpectCentred(dialog);
        Type(dialog, IDC_PASSWORD, typed);
        // The field already holds "admin", and the test does not assume how the typed text
        // combines with it. It waits for a change, reads what the field now shows and later
        // compares the stored name with that.
        Type(dialog, IDC_USER_NAME, "x");
        EXPECT_TRUE(Eventually([&] { return ControlText(dialog, IDC_USER_NAME) != "admin"; }));
        typedUser = ControlText(dialog, IDC_USER_NAME);
        Click(dialog, IDOK);
    });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(DigestState.userName, typedUser);
    EXPECT_EQ(DigestState.password, typed.substr(0, 126));

    // Neither the dialog's own defaults nor anything typed in either run, so if Cancel stored
    // something it could not pass for these.
    std::strcpy(DigestState.userName, "kept user");
    std::strcpy(DigestState.password, "kept password");
    INT_PTR second = RunModal(IDD_PASSWORD, PasswordDialogProc, [&](HWND dialog) {
        EXPECT_EQ(ControlText(dialog, IDC_USER_NAME), "admin");
        EXPECT_EQ(ControlText(dialog, IDC_PASSWORD), "");
        Type(dialog, IDC_PASSWORD, "secret");
        Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(second, 0);
    EXPECT_STREQ(DigestState.userName, "kept user");
    EXPECT_STREQ(DigestState.password, "kept password");
}

TEST_F(DialogTest, SuccessDialogShowsTheInstalledVersionAndEndsEitherWay)
{
    // The sample device reports 4.0.9, so the version is moved on to the one it would report after
    // the upgrade.
    std::strcpy(DeviceInfo.softwareVersion, "4.1.15");
    struct Case {
        const char* how;
        INT_PTR result;
    };
    const Case cases[] = {{"ok", 1}, {"close box", 0}, {"escape", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        INT_PTR result = RunModal(IDD_SUCCESS, SuccessDialogProc, [&](HWND dialog) {
            EXPECT_EQ(Caption(dialog), "Teloq@10.1.0.123 Upgrade Successful!");
            EXPECT_EQ(ControlText(dialog, IDC_NOTICE), SuccessNoticeText);
            EXPECT_EQ(ControlText(dialog, IDC_SOFTWARE_VERSION), "4.1.15");
            EXPECT_EQ(FocusId(dialog), IDOK);
            ExpectCentred(dialog);
            // Only the OK case expects 1, so the result is enough to pick it out; the other two
            // both expect 0 and are told apart by name.
            if (c.result == 1)
                Click(dialog, IDOK);
            else if (std::string(c.how) == "close box")
                CloseBox(dialog);
            else
                PressKey(dialog, VK_ESCAPE);
        });
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(DialogTest, ModelessDialogsOpenHiddenAndCentred)
{
    // The longest address text: the caption is formatted in full, never cut.
    const std::string address(62, '7');
    std::strcpy(DeviceAddressText, address.c_str());
    struct Case {
        int templateId;
        DLGPROC procedure;
        std::string caption;
        int high;  // the bar's upper bound as the procedure leaves it
    };
    const Case cases[] = {
        {IDD_CONNECTING, ConnectingDialogProc, "Connecting with Teloq@" + address, 100},
        {IDD_WAITING, ProgressDialogProc, "Waiting For Firmware Download Request From Teloq", 100},
        {IDD_UPLOADING, ProgressDialogProc, "Uploading Firmware To Teloq", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateId);
        // CreateDialogParamA returns as soon as the dialog is set up, so this test needs no second
        // thread: it creates, inspects and destroys each dialog itself.
        HWND dialog = CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(c.templateId), nullptr, c.procedure, 0);
        ASSERT_NE(dialog, nullptr);
        // Creation alone leaves the dialog hidden; it appears with the ShowWindow call below,
        // which is its creator's job.
        EXPECT_FALSE(IsVisible(dialog));
        EXPECT_EQ(Caption(dialog), c.caption);
        EXPECT_EQ(ProgressLow(dialog, IDC_PROGRESS), 0);
        EXPECT_EQ(ProgressHigh(dialog, IDC_PROGRESS), c.high);
        EXPECT_EQ(ControlText(dialog, IDCANCEL), "Cancel");
        ExpectCentred(dialog);
        ShowWindow(dialog, SW_SHOWNORMAL);
        EXPECT_TRUE(IsVisible(dialog));
        DestroyWindow(dialog);
    }
}

// The tool's side of a modeless dialog: created and shown, then pumped as its creator pumps it.
void PumpModeless(int templateId, DLGPROC procedure)
{
    HWND dialog = CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(templateId), nullptr, procedure, 0);
    ShowWindow(dialog, SW_SHOWNORMAL);
    // With 1 ms sleeps this comes to 20 s or somewhat more, against the child's limit of 30 s. A
    // dialog that survives its Cancel can thus reach the note below instead of being cut off by
    // the limit.
    for (int poll = 0; poll < 20000; ++poll) {
        MSG message;
        // The window filter also lets through messages for the dialog's child controls, so a click
        // on Cancel arrives here. The inner loop empties the queue before each sleep.
        while (PeekMessageA(&message, dialog, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(1);
    }
    // Reached only if Cancel did not end the process from within the pump; the test searches the
    // transcript for "outlived".
    Note("the dialog outlived its Cancel");
}

TEST(ModelessDialogs, CancelEndsTheRunWithUserAbort)
{
    struct Case {
        int templateId;
        DLGPROC procedure;
        bool closeBox;  // the caption's close box instead of the Cancel button
    };
    const Case cases[] = {
        {IDD_CONNECTING, ConnectingDialogProc, false},
        {IDD_WAITING, ProgressDialogProc, false},
        {IDD_UPLOADING, ProgressDialogProc, false},
        {IDD_UPLOADING, ProgressDialogProc, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateId);
        // Cancel ends the whole process and would take the test program with it, so each case gets
        // a child of its own.
        ChildOutcome outcome = RunInChild([&] { PumpModeless(c.templateId, c.procedure); },
                                          [&] {
                                              HWND dialog = WaitForDialog(c.templateId);
                                              if (dialog == nullptr) Fail("no dialog");
                                              if (c.closeBox)
                                                  CloseBox(dialog);
                                              else
                                                  Click(dialog, IDCANCEL);
                                              HWND box = WaitForMessageBox();
                                              if (box == nullptr) Fail("no failure box");
                                              Note("box: " + MessageBoxText(box) + " | " + Caption(box));
                                              // Checked while the failure box is still up, which
                                              // shows that the dialog is gone before the user
                                              // answers the box. Both notes must come before
                                              // DismissMessageBox, because the process ends once
                                              // the box is closed.
                                              Note(IsWindow(dialog) ? "dialog still there" : "dialog destroyed");
                                              DismissMessageBox(box);
                                          },
                                          {.timeLimitMs = 30000});
        EXPECT_TRUE(outcome.exited);
        // An abort by the user still ends with exit code 0; the text of the box is what tells it
        // from a success.
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_NE(outcome.transcript.find("box: Upgrade Failed: User Abort | Teloq Firwmare Upgrade Error"),
                  std::string::npos)
            << outcome.transcript;
        EXPECT_NE(outcome.transcript.find("dialog destroyed"), std::string::npos) << outcome.transcript;
        EXPECT_EQ(outcome.transcript.find("outlived"), std::string::npos) << outcome.transcript;
    }
}

TEST_F(DialogTest, CenterOnScreenHalvesTowardsMinusInfinity)
{
    struct Case {
        int screenWidth, screenHeight;
        int width, height;
        int x, y;
    };
    // The expected position is the free space halved and rounded down. In the first row (1024 -
    // 1030) / 2 is -3 and (768 - 10) / 2 is 379. In the second, 1024 - 1031 is -7 and gives -4,
    // where integer division in C++ would give -3.
    const Case cases[] = {
        {1024, 768, 1030, 10, -3, 379},  // wider than the screen: a negative position is kept
        {1024, 768, 1031, 769, -4, -1},  // -7 / 2 and -1 / 2 round down, not towards zero
        {100, 32, 33, 7, 33, 12},        // 67 / 2 rounds down
        {100, 32, 100, 32, 0, 0},
    };
    HWND dialog = CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(IDD_CONNECTING), nullptr, ProgressDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // Must come before CenterOnScreen, which measures against the current screen. The changed
        // size does not reach other tests of this fixture, since SetUp sets 100 x 32 again.
        SetScreenSize(c.screenWidth, c.screenHeight);
        // No case expects 17 or -5, so a CenterOnScreen that left the window where it was would
        // fail on both coordinates.
        SetWindowPos(dialog, HWND_TOP, 17, -5, c.width, c.height, 0);
        CenterOnScreen(dialog);
        RECT r{};
        ASSERT_TRUE(GetWindowRect(dialog, &r));
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        // Centring may only move the window: the size set above has to come back unchanged, even
        // when it is larger than the screen.
        EXPECT_EQ(r.right - r.left, c.width);
        EXPECT_EQ(r.bottom - r.top, c.height);
    }
    DestroyWindow(dialog);
}

}  // namespace
