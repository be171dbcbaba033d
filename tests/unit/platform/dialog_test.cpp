// The dialog manager: templates, the focus rule, modal keyboard handling, modeless pumping, ends.
#include <gtest/gtest.h>

#include "backends/headless/driver.h"
#include "tests/unit/platform/window_fixture.h"

using namespace window_test;

namespace {

class DialogTest : public WindowTest {};

TEST_F(DialogTest, TemplateBuildsHiddenDialogWithControlsOfEachClass)
{
    Behaviour behaviour;
    HWND dialog =
        CreateDialogParamA(nullptr, MAKEINTRESOURCEA(900), nullptr, TestProc, reinterpret_cast<LPARAM>(&behaviour));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(headless::WaitForDialog(900, 0), nullptr) << "a dialog is invisible until shown";
    EXPECT_EQ(headless::Caption(dialog), "All kinds");
    struct Expect {
        int id;
        const char* className;
    };
    for (Expect e : {Expect{100, "EDIT"}, Expect{1, "BUTTON"}, Expect{102, "COMBOBOX"}, Expect{103, "SysIPAddress32"},
                     Expect{104, "msctls_progress32"}}) {
        HWND control = GetDlgItem(dialog, e.id);
        ASSERT_NE(control, nullptr) << e.id;
        EXPECT_EQ(headless::ClassName(control), e.className);
        EXPECT_EQ(GetDlgCtrlID(control), e.id);
    }
    EXPECT_EQ(GetDlgItem(dialog, 555), nullptr);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 107))) << "WS_DISABLED in the template";

    EXPECT_FALSE(ShowWindow(dialog, SW_SHOWNORMAL));
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(headless::WaitForDialog(900, 0), dialog);
    EXPECT_TRUE(DestroyWindow(dialog));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(IsWindow(GetDlgItem(dialog, 100)));
}

TEST_F(DialogTest, TemplateWithVisibleStyleShowsItself)
{
    Behaviour behaviour;
    HWND dialog =
        CreateDialogParamA(nullptr, MAKEINTRESOURCEA(904), nullptr, TestProc, reinterpret_cast<LPARAM>(&behaviour));
    EXPECT_TRUE(IsWindowVisible(dialog));
    DestroyWindow(dialog);
}

TEST_F(DialogTest, UnknownTemplateFails)
{
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(4242), nullptr, TestProc, 0), -1);
    EXPECT_EQ(CreateDialogParamA(nullptr, "#4242", nullptr, TestProc, 0), nullptr);
    EXPECT_EQ(CreateDialogParamA(nullptr, "#9x", nullptr, TestProc, 0), nullptr);
}

TEST_F(DialogTest, InitDialogFocusRule)
{
    struct Case {
        int focusId;
        BOOL initResult;
        int expectedFocus;
    } cases[] = {
        {0, TRUE, 100},     // TRUE: the first control with a tab stop
        {105, FALSE, 105},  // FALSE keeps the focus the procedure set
        {105, TRUE, 100},   // TRUE overrides it
        {0, FALSE, 0},      // FALSE with nothing set: no focus
    };
    for (const Case& c : cases) {
        Behaviour behaviour;
        behaviour.focusId = c.focusId;
        behaviour.initResult = c.initResult;
        HWND dialog = CreateDialogParamA(nullptr, "#900", nullptr, TestProc, reinterpret_cast<LPARAM>(&behaviour));
        EXPECT_EQ(headless::FocusId(dialog), c.expectedFocus) << c.focusId << " " << c.initResult;
        DestroyWindow(dialog);
    }
}

struct Key {
    int virtualKey;
    bool shift = false;
};

// One modal run: the keys pressed and what the procedure must see.
struct KeyCase {
    const char* name;
    int templateId;
    int focusId;  // set by the procedure, which then returns FALSE; 0: first tab stop
    std::vector<Key> keys;
    std::vector<int> commands;  // WM_COMMAND ids the procedure received, in order
    int finalFocus;             // checked when the dialog is still open (no command ended it)
};

class ModalKeys : public DialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ModalKeys, DialogManagerHandlesKeys)
{
    const KeyCase& c = GetParam();
    Behaviour behaviour;
    behaviour.focusId = c.focusId;
    behaviour.initResult = c.focusId == 0 ? TRUE : FALSE;
    behaviour.endOnCommand = false;
    ModalThread modal(c.templateId, behaviour);
    ASSERT_NE(modal.dialog, nullptr);
    for (const Key& key : c.keys) {
        headless::PressKey(modal.dialog, key.virtualKey, key.shift);
    }
    Sync(modal.dialog, behaviour);
    EXPECT_EQ(behaviour.Commands(), c.commands);
    EXPECT_EQ(headless::FocusId(modal.dialog), c.finalFocus);
    EndDialog(modal.dialog, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ModalKeys,
    ::testing::Values(KeyCase{"EnterOnEditPressesDefault", 900, 0, {{VK_RETURN}}, {IDOK}, 100},
                      KeyCase{"EnterOnFocusedCancel", 900, 2, {{VK_RETURN}}, {IDCANCEL}, 2},
                      KeyCase{"EnterOnOtherButton", 900, 105, {{VK_RETURN}}, {105}, 105},
                      KeyCase{"EnterWhereCancelIsDefault", 901, 2, {{VK_RETURN}}, {IDCANCEL}, 2},
                      KeyCase{"TabThenEnterWhereCancelIsDefault", 901, 2, {{VK_TAB}, {VK_RETURN}}, {IDOK}, 1},
                      KeyCase{"SpacePressesFocusedButton", 900, 105, {{VK_SPACE}}, {105}, 105},
                      KeyCase{"SpaceInEditTypes", 900, 0, {{VK_SPACE}}, {}, 100},
                      KeyCase{"EscapeIsCancel", 900, 0, {{VK_ESCAPE}}, {IDCANCEL}, 100},
                      KeyCase{"TabFollowsTemplateOrder", 900, 0, {{VK_TAB}, {VK_TAB}, {VK_TAB}}, {}, 101},
                      KeyCase{"TabWrapsAround", 900, 105, {{VK_TAB}}, {}, 100},
                      KeyCase{"ShiftTabWrapsBack", 900, 0, {{VK_TAB, true}}, {}, 105},
                      KeyCase{"ShiftTabSkipsLabels", 900, 2, {{VK_TAB, true}, {VK_TAB, true}}, {}, 100},
                      KeyCase{"TabOnlyBetweenTwoButtons", 901, 2, {{VK_TAB}, {VK_TAB}, {VK_TAB}}, {}, 1}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, ModelessDialogButtonsPressThemselvesWithoutTheDialogManager)
{
    Behaviour behaviour;
    behaviour.endOnCommand = false;
    ModelessThread modeless(902, behaviour);
    HWND dialog = modeless.dialog;
    ASSERT_EQ(headless::FocusId(dialog), 1);
    // The focused button takes Enter and Space itself; Esc presses Cancel (the close box's way); Tab
    // is the dialog manager's, which a modeless dialog does not have.
    for (int key : {VK_RETURN, VK_ESCAPE, VK_TAB, VK_SPACE}) {
        headless::PressKey(dialog, key);
    }
    Sync(dialog, behaviour);
    EXPECT_EQ(behaviour.Commands(), (std::vector<int>{IDOK, IDCANCEL, IDOK}));
    EXPECT_EQ(headless::FocusId(dialog), 1);

    // A disabled Cancel is not pressed by Esc, as by the close box.
    EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
    headless::PressKey(dialog, VK_ESCAPE);
    headless::PressKey(dialog, VK_RETURN);
    Sync(dialog, behaviour);
    EXPECT_EQ(behaviour.Commands(), (std::vector<int>{IDOK, IDCANCEL, IDOK, IDOK}));
    EnableWindow(GetDlgItem(dialog, IDCANCEL), TRUE);

    // The mouse and the close box reach it too.
    headless::Click(dialog, IDCANCEL);
    headless::CloseBox(dialog);
    Sync(dialog, behaviour);
    EXPECT_EQ(behaviour.Commands(), (std::vector<int>{IDOK, IDCANCEL, IDOK, IDOK, IDCANCEL, IDCANCEL}));
}

TEST_F(DialogTest, CloseBoxSendsCancelAndEndDialogGivesTheResult)
{
    Behaviour behaviour;
    ModalThread modal(900, behaviour);
    headless::CloseBox(modal.dialog);
    EXPECT_EQ(modal.Result(), IDCANCEL);
    EXPECT_EQ(behaviour.Commands(), std::vector<int>{IDCANCEL});
    EXPECT_FALSE(IsWindow(modal.dialog)) << "the modal loop destroys its dialog";
}

TEST_F(DialogTest, ClickOnButtonEndsModalDialog)
{
    Behaviour behaviour;
    ModalThread modal(901, behaviour);
    headless::Click(modal.dialog, IDOK);
    EXPECT_EQ(modal.Result(), IDOK);
}

TEST_F(DialogTest, EndDialogDuringInitNeverShows)
{
    Behaviour behaviour;
    behaviour.endInInit = true;
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(900), nullptr, TestProc, reinterpret_cast<LPARAM>(&behaviour)),
              7);
    EXPECT_TRUE(headless::TopLevelWindows().empty());
}

TEST_F(DialogTest, EndDialogFromAnotherThreadWakesModalLoop)
{
    Behaviour behaviour;
    ModalThread modal(901, behaviour);
    EXPECT_TRUE(EndDialog(modal.dialog, 42));
    EXPECT_EQ(modal.Result(), 42);
}

TEST_F(DialogTest, ModelessCancelDestroysItselfInsideItsProcedure)
{
    // As the progress dialogs do: destroy inside the procedure, then the pump looks at the stale handle.
    Behaviour behaviour;
    behaviour.onCommand = [](HWND dialog, int id) {
        if (id == IDCANCEL) {
            EXPECT_TRUE(DestroyWindow(dialog));
            MSG message;
            EXPECT_FALSE(PeekMessageA(&message, dialog, 0, 0, PM_REMOVE));
            EXPECT_FALSE(IsWindow(dialog));
        }
    };
    ModelessThread modeless(902, behaviour);
    HWND dialog = modeless.dialog;
    headless::Click(dialog, IDCANCEL);
    EXPECT_TRUE(headless::WaitForDialogGone(dialog));
    EXPECT_EQ(behaviour.Commands(), std::vector<int>{IDCANCEL});
}

TEST_F(DialogTest, OnlyTheOwnerDestroysAWindow)
{
    Behaviour behaviour;
    behaviour.endOnCommand = false;
    ModelessThread modeless(902, behaviour);
    EXPECT_FALSE(DestroyWindow(modeless.dialog));
    EXPECT_TRUE(IsWindow(modeless.dialog));
}

TEST_F(DialogTest, TwoThreadsOwnDialogsAndEachRunsItsOwnProcedures)
{
    Behaviour modalBehaviour;
    modalBehaviour.endOnCommand = false;
    Behaviour modelessBehaviour;
    modelessBehaviour.endOnCommand = false;
    ModalThread modal(900, modalBehaviour);
    ModelessThread modeless(902, modelessBehaviour);
    EXPECT_EQ(headless::TopLevelWindows().size(), 2u);

    headless::Click(modal.dialog, 105);
    headless::Click(modeless.dialog, IDCANCEL);
    // A message sent from this thread must still run on the owner's thread.
    SendMessageA(modeless.dialog, syncMessage, 0, 0);
    SendMessageA(modal.dialog, syncMessage, 0, 0);
    Sync(modal.dialog, modalBehaviour);
    Sync(modeless.dialog, modelessBehaviour);
    EXPECT_EQ(modalBehaviour.Commands(), std::vector<int>{105});
    EXPECT_EQ(modelessBehaviour.Commands(), std::vector<int>{IDCANCEL});
    for (auto id : modalBehaviour.threads) {
        EXPECT_EQ(id, modal.threadId);
    }
    for (auto id : modelessBehaviour.threads) {
        EXPECT_EQ(id, modeless.thread.get_id());
    }
    EXPECT_EQ(modelessBehaviour.syncs.load(), 2);
    EndDialog(modal.dialog, 0);
}

TEST_F(DialogTest, PeekWithWindowFilterTakesOnlyThatWindowAndItsChildren)
{
    Behaviour first;
    Behaviour second;
    HWND a = CreateDialogParamA(nullptr, "#902", nullptr, TestProc, reinterpret_cast<LPARAM>(&first));
    HWND b = CreateDialogParamA(nullptr, "#902", nullptr, TestProc, reinterpret_cast<LPARAM>(&second));
    PostMessageA(b, WM_USER + 1, 0, 0);
    PostMessageA(GetDlgItem(a, IDCANCEL), WM_USER + 2, 0, 0);
    PostMessageA(a, WM_USER + 3, 0, 0);
    MSG message;
    std::vector<UINT> taken;
    while (PeekMessageA(&message, a, 0, 0, PM_REMOVE)) {
        taken.push_back(message.message);
    }
    EXPECT_EQ(taken, (std::vector<UINT>{WM_USER + 2, WM_USER + 3}));
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.hwnd, b);
    EXPECT_TRUE(PeekMessageA(&message, b, 0, 0, PM_REMOVE)) << "PM_NOREMOVE left it there";
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));

    // Another thread's queue is its own.
    PostMessageA(a, WM_USER + 4, 0, 0);
    std::thread([&] {
        MSG other;
        EXPECT_FALSE(PeekMessageA(&other, nullptr, 0, 0, PM_REMOVE));
        EXPECT_FALSE(PeekMessageA(&other, a, 0, 0, PM_REMOVE));
    }).join();
    EXPECT_TRUE(PeekMessageA(&message, a, 0, 0, PM_REMOVE));
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(DialogTest, DispatchOnAnotherThreadDoesNotRunTheProcedure)
{
    Behaviour behaviour;
    HWND dialog = CreateDialogParamA(nullptr, "#902", nullptr, TestProc, reinterpret_cast<LPARAM>(&behaviour));
    std::thread([&] {
        MSG message{dialog, syncMessage, 0, 0, 0, {}};
        DispatchMessageA(&message);
    }).join();
    EXPECT_EQ(behaviour.syncs.load(), 0);
    DestroyWindow(dialog);
}

TEST_F(DialogTest, ManyThreadsCreatePumpAndDestroyDialogsWhileInputArrives)
{
    constexpr int threads = 4;
    constexpr int rounds = 25;
    std::atomic<int> wrongThread{0};
    std::atomic<int> commands{0};
    std::atomic<int> running{threads};
    std::vector<std::thread> owners;
    for (int t = 0; t < threads; ++t) {
        owners.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                Behaviour behaviour;
                behaviour.endOnCommand = false;
                auto owner = std::this_thread::get_id();
                behaviour.onCommand = [&](HWND, int) {
                    ++commands;
                    if (std::this_thread::get_id() != owner) {
                        ++wrongThread;
                    }
                };
                HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(t % 2 == 0 ? 902 : 900), nullptr, TestProc,
                                                 reinterpret_cast<LPARAM>(&behaviour));
                ShowWindow(dialog, SW_SHOWNORMAL);
                SetWindowPos(dialog, HWND_TOP, round - 3, t * 5, 0, 0, SWP_NOSIZE);
                for (int poll = 0; poll < 20; ++poll) {
                    SendDlgItemMessageA(dialog, t % 2 == 0 ? 1010 : 104, PBM_SETPOS, static_cast<WPARAM>(poll), 0);
                    SetWindowTextA(dialog, ("poll " + std::to_string(poll)).c_str());
                    MSG message;
                    while (PeekMessageA(&message, dialog, 0, 0, PM_REMOVE)) {
                        TranslateMessage(&message);
                        DispatchMessageA(&message);
                    }
                    Sleep(1);
                }
                DestroyWindow(dialog);
            }
            --running;
        });
    }
    // Meanwhile input arrives for whatever is on the screen, and the model is read.
    for (int i = 0; i < 5000 && running.load() > 0; ++i) {
        for (HWND window : headless::TopLevelWindows()) {
            headless::Click(window, IDCANCEL);
            headless::PressKey(window, VK_TAB);
            headless::TypeAtFocus(window, "1.");
            (void)headless::Caption(window);
            (void)headless::WindowRect(window);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (std::thread& owner : owners) {
        owner.join();
    }
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_GT(commands.load(), 0) << "no click reached a dialog";
}

}  // namespace
