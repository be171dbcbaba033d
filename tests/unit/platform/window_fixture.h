// Test templates and helpers for the window system's tests: a recording dialog procedure, a thread
// that runs a modal dialog, and a thread that owns and pumps a modeless one.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "backends/headless/driver.h"
#include "platform/platform.h"

namespace window_test {

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
constexpr DWORD frame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

// 900: every kind of control. Tab stops in template order: 100, 1, 2, 101, 102, 103, 105.
inline const DialogItemTemplate allKinds[] = {
    {100, "EDIT", "", child | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 62, 8, 124, 14},
    {0xFFFF, "STATIC", "Name", child | SS_LEFT | WS_GROUP, 8, 11, 50, 8},
    {1, "BUTTON", "OK", child | BS_DEFPUSHBUTTON | WS_TABSTOP, 31, 136, 50, 14},
    {2, "BUTTON", "Cancel", child | BS_PUSHBUTTON | WS_TABSTOP, 93, 136, 50, 14},
    {101, "EDIT", "", child | ES_AUTOHSCROLL | ES_PASSWORD | WS_BORDER | WS_TABSTOP, 62, 26, 124, 14},
    {102, "COMBOBOX", "", child | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 62, 44, 124, 80},
    {103, "SysIPAddress32", "IPAddress1", child | WS_TABSTOP, 62, 62, 124, 15},
    {104, "msctls_progress32", "Progress1", child | WS_BORDER, 62, 80, 124, 8},
    {105, "BUTTON", "Other", child | BS_PUSHBUTTON | WS_TABSTOP, 155, 136, 50, 14},
    {106, "EDIT", "", child | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL, 8, 96, 124, 24},
    {107, "EDIT", "", child | ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_DISABLED, 155, 96, 50, 14},
};

// 901: the warning dialog's shape: Continue is a plain button, Cancel the default, no other stop.
inline const DialogItemTemplate cancelDefault[] = {
    {1, "BUTTON", "Continue", child | BS_PUSHBUTTON | WS_TABSTOP, 41, 116, 50, 14},
    {2, "BUTTON", "Cancel", child | BS_DEFPUSHBUTTON | WS_TABSTOP, 109, 116, 50, 14},
    {1021, "EDIT", "", child | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL, 12, 13, 189, 95},
};

// 902: a progress dialog, shown only by its creator.
inline const DialogItemTemplate progress[] = {
    {1, "BUTTON", "OK", child | BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 34, 50, 14},
    {2, "BUTTON", "Cancel", child | BS_PUSHBUTTON | WS_TABSTOP, 80, 34, 50, 14},
    {1010, "msctls_progress32", "Progress1", child | WS_BORDER, 22, 10, 141, 14},
};

// 905: labels aligned three ways, words wrapped (the Uploading dialog's advice label among them).
inline const DialogItemTemplate labels[] = {
    {0xFFFF, "STATIC", "Please do not unplug the power of your Teloq until the Status Light stops blinking",
     child | SS_CENTER | WS_GROUP, 86, 12, 137, 22},
    {201, "STATIC", "right", child | SS_RIGHT | WS_GROUP, 8, 40, 62, 8},
    {202, "STATIC", "", child | SS_LEFT | WS_GROUP, 8, 50, 62, 40},
};

inline const DialogTemplate dialogs[] = {
    {900, 1033, frame, 0, 0, 0, 248, 160, "All kinds", 8, "MS Sans Serif", allKinds, 11},
    {901, 1033, frame, 0, 0, 0, 204, 143, "Cancel default", 8, "MS Sans Serif", cancelDefault, 3},
    {902, 1033, frame, 0, 0, 0, 186, 55, "Progress", 8, "MS Sans Serif", progress, 3},
    {903, 1033, frame, 0, 0, 0, 1100, 40, "Wide", 8, "MS Sans Serif", progress, 3},
    {904, 1033, frame | WS_VISIBLE, 0, 0, 0, 186, 55, "Visible", 8, "MS Sans Serif", progress, 3},
    {905, 1033, frame, 0, 0, 0, 303, 77, "Labels", 8, "MS Sans Serif", labels, 3},
};

inline const ResourceScript script = {dialogs, 6, nullptr, 0};

// Posted by a test behind its input: when the procedure sees it, everything before it was handled.
constexpr UINT syncMessage = WM_USER + 50;

// What the test procedure does and what it saw. Shared between the test and the dialog's thread.
struct Behaviour {
    int focusId = 0;                           // SetFocus on this control in WM_INITDIALOG when not 0
    BOOL initResult = TRUE;                    // WM_INITDIALOG's result
    bool endOnCommand = true;                  // EndDialog(id) on IDOK and IDCANCEL
    bool endInInit = false;                    // EndDialog(7) inside WM_INITDIALOG
    std::function<void(HWND, int)> onCommand;  // runs on the owner thread instead of ending

    std::mutex lock;
    std::vector<int> commands;
    std::vector<std::thread::id> threads;  // the thread of each procedure call
    std::atomic<int> syncs{0};

    std::vector<int> Commands()
    {
        std::lock_guard<std::mutex> guard(lock);
        return commands;
    }
};

inline std::mutex behaviourLock;
inline std::map<HWND, Behaviour*> behaviours;

inline Behaviour* BehaviourOf(HWND dialog)
{
    std::lock_guard<std::mutex> guard(behaviourLock);
    auto it = behaviours.find(dialog);
    return it == behaviours.end() ? nullptr : it->second;
}

inline INT_PTR CALLBACK TestProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* behaviour = reinterpret_cast<Behaviour*>(lParam);
        {
            std::lock_guard<std::mutex> guard(behaviourLock);
            behaviours[dialog] = behaviour;
        }
        if (behaviour->focusId != 0) {
            SetFocus(GetDlgItem(dialog, behaviour->focusId));
        }
        if (behaviour->endInInit) {
            EndDialog(dialog, 7);
        }
        return behaviour->initResult;
    }
    Behaviour* behaviour = BehaviourOf(dialog);
    if (behaviour == nullptr) {
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(behaviour->lock);
        behaviour->threads.push_back(std::this_thread::get_id());
    }
    if (message == syncMessage) {
        ++behaviour->syncs;
        return TRUE;
    }
    if (message != WM_COMMAND) {
        return FALSE;
    }
    int id = LOWORD(wParam);
    {
        std::lock_guard<std::mutex> guard(behaviour->lock);
        behaviour->commands.push_back(id);
    }
    if (behaviour->onCommand) {
        behaviour->onCommand(dialog, id);
        return TRUE;
    }
    if (behaviour->endOnCommand && (id == IDOK || id == IDCANCEL)) {
        EndDialog(dialog, id);
        return TRUE;
    }
    return FALSE;
}

// Waits until the dialog's owner has handled everything that was posted to it so far.
inline void Sync(HWND dialog, Behaviour& behaviour)
{
    int before = behaviour.syncs.load();
    PostMessageA(dialog, syncMessage, 0, 0);
    ASSERT_TRUE(headless::WaitUntil([&] { return behaviour.syncs.load() > before || !IsWindow(dialog); }))
        << "the dialog's owner did not take the message";
}

// A modal dialog run by DialogBoxParamA on its own thread.
struct ModalThread {
    ModalThread(int templateId, Behaviour& behaviour, HWND owner = nullptr)
    {
        thread = std::thread([this, templateId, &behaviour, owner] {
            threadId = std::this_thread::get_id();
            result = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(templateId), owner, TestProc,
                                     reinterpret_cast<LPARAM>(&behaviour));
            done = true;
        });
        dialog = headless::WaitForDialog(templateId);
    }
    ~ModalThread()
    {
        if (!done && dialog != nullptr) {
            EndDialog(dialog, 0);
        }
        thread.join();
    }
    // The value DialogBoxParamA returned, after it returned.
    INT_PTR Result()
    {
        EXPECT_TRUE(headless::WaitUntil([this] { return done.load(); })) << "the modal loop did not end";
        return result;
    }
    std::thread thread;
    std::thread::id threadId;
    HWND dialog = nullptr;
    std::atomic<bool> done{false};
    INT_PTR result = 0;
};

// A modeless dialog created, shown and pumped with PeekMessageA alone by its own thread.
struct ModelessThread {
    ModelessThread(int templateId, Behaviour& behaviour)
    {
        thread = std::thread([this, templateId, &behaviour] {
            HWND created = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(templateId), nullptr, TestProc,
                                              reinterpret_cast<LPARAM>(&behaviour));
            ShowWindow(created, SW_SHOWNORMAL);
            dialog = created;
            while (!stop && IsWindow(created)) {
                MSG message;
                while (PeekMessageA(&message, created, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&message);
                    DispatchMessageA(&message);
                }
                Sleep(1);
            }
            DestroyWindow(created);
        });
        headless::WaitUntil([this] { return dialog.load() != nullptr; });
    }
    ~ModelessThread()
    {
        stop = true;
        thread.join();
    }
    std::thread thread;
    std::atomic<HWND> dialog{nullptr};
    std::atomic<bool> stop{false};
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless::Start();
        headless::SetScreenSize(100, 32);
        SetResourceScript(&script);
    }
    void TearDown() override
    {
        EXPECT_TRUE(headless::WaitUntil([] { return headless::TopLevelWindows().empty(); }, 2000))
            << "a test left windows open";
    }
};

// Dialogs created (hidden) on the test's own thread, destroyed after the test.
class CreatedDialogsTest : public WindowTest {
protected:
    HWND Create(int templateId)
    {
        HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(templateId), nullptr, TestProc,
                                         reinterpret_cast<LPARAM>(&behaviour));
        created.push_back(dialog);
        return dialog;
    }
    void TearDown() override
    {
        for (HWND dialog : created) {
            DestroyWindow(dialog);
        }
        WindowTest::TearDown();
    }
    Behaviour behaviour;
    std::vector<HWND> created;
};

}  // namespace window_test
