// MessageBoxA: task-modal per thread, boxes on threads without windows, owned boxes, dismissing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "backends/headless/driver.h"
#include "tests/unit/platform/window_fixture.h"

using namespace window_test;

namespace {

class MessageBoxTest : public WindowTest {};

// The procedure raises a box when button 105 is pressed and records what MessageBoxA returned.
void RaiseBoxOnOther(Behaviour& behaviour, std::atomic<int>& boxResult, HWND ownerOrNull, UINT type)
{
    behaviour.endOnCommand = false;
    behaviour.onCommand = [&boxResult, ownerOrNull, type](HWND dialog, int id) {
        if (id == 105) {
            boxResult = MessageBoxA(ownerOrNull == nullptr ? nullptr : dialog, "Invalid IP Address", "Error", type);
        } else if (id == IDCANCEL) {
            EndDialog(dialog, 0);
        }
    };
}

TEST_F(MessageBoxTest, TaskModalBoxDisablesOnlyTheCallingThreadsWindows)
{
    Behaviour modalBehaviour;
    std::atomic<int> boxResult{0};
    RaiseBoxOnOther(modalBehaviour, boxResult, nullptr, MB_OK | MB_TASKMODAL);
    Behaviour modelessBehaviour;
    modelessBehaviour.endOnCommand = false;
    ModalThread modal(900, modalBehaviour);
    ModelessThread modeless(902, modelessBehaviour);

    headless::Click(modal.dialog, 105);
    HWND box = headless::WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(headless::MessageBoxText(box), "Invalid IP Address");
    EXPECT_EQ(headless::Caption(box), "Error");
    EXPECT_EQ(headless::TemplateId(box), 0);
    EXPECT_EQ(headless::ActiveWindow(), box);
    EXPECT_FALSE(headless::IsEnabled(modal.dialog));
    EXPECT_TRUE(headless::IsEnabled(modeless.dialog));

    // The disabled dialog ignores clicks; the other thread's dialog still works.
    headless::Click(modal.dialog, IDCANCEL);
    headless::Click(modeless.dialog, IDCANCEL);
    Sync(modal.dialog, modalBehaviour);
    Sync(modeless.dialog, modelessBehaviour);
    EXPECT_EQ(modalBehaviour.Commands(), std::vector<int>{105});
    EXPECT_EQ(modelessBehaviour.Commands(), std::vector<int>{IDCANCEL});

    headless::DismissMessageBox(box);
    EXPECT_TRUE(headless::WaitForDialogGone(box));
    EXPECT_TRUE(headless::WaitUntil([&] { return boxResult.load() == IDOK; }));
    EXPECT_TRUE(headless::IsEnabled(modal.dialog));
    headless::Click(modal.dialog, IDCANCEL);
    EXPECT_EQ(modal.Result(), 0);
}

TEST_F(MessageBoxTest, BoxOnAThreadWithoutWindowsLeavesOtherDialogsWorking)
{
    Behaviour behaviour;
    behaviour.endOnCommand = false;
    ModelessThread modeless(902, behaviour);
    std::atomic<int> boxResult{0};
    std::thread worker([&] { boxResult = MessageBoxA(nullptr, "Upgrade Failed: X", "Failure", MB_OK | MB_TASKMODAL); });
    HWND box = headless::WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(headless::IsEnabled(modeless.dialog));
    headless::Click(modeless.dialog, IDCANCEL);
    Sync(modeless.dialog, behaviour);
    EXPECT_EQ(behaviour.Commands(), std::vector<int>{IDCANCEL});
    headless::DismissMessageBox(box);
    worker.join();
    EXPECT_EQ(boxResult.load(), IDOK);
}

TEST_F(MessageBoxTest, OwnedBoxStandsOverItsOwnerAndEndsEveryWay)
{
    enum class Way { Button, Enter, Space, Escape, CloseBox };
    for (Way way : {Way::Button, Way::Enter, Way::Space, Way::Escape, Way::CloseBox}) {
        SCOPED_TRACE(static_cast<int>(way));
        Behaviour behaviour;
        std::atomic<int> boxResult{0};
        HWND ownerMarker = reinterpret_cast<HWND>(1);
        RaiseBoxOnOther(behaviour, boxResult, ownerMarker, MB_OK);
        ModalThread modal(900, behaviour);
        headless::Click(modal.dialog, 105);
        HWND box = headless::WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        RECT owner = headless::WindowRect(modal.dialog);
        RECT rect = headless::WindowRect(box);
        EXPECT_EQ(rect.left - owner.left, owner.right - rect.right) << "centred over its owner";
        EXPECT_LE(std::abs((rect.top - owner.top) - (owner.bottom - rect.bottom)), 1);
        EXPECT_EQ(headless::ActiveWindow(), box);
        EXPECT_FALSE(headless::IsEnabled(modal.dialog));
        switch (way) {
        case Way::Button:
            headless::DismissMessageBox(box);
            break;
        case Way::Enter:
            headless::PressKey(box, VK_RETURN);
            break;
        case Way::Space:
            headless::PressKey(box, VK_SPACE);
            break;
        case Way::Escape:
            headless::PressKey(box, VK_ESCAPE);
            break;
        case Way::CloseBox:
            headless::CloseBox(box);
            break;
        }
        EXPECT_TRUE(headless::WaitForDialogGone(box));
        EXPECT_TRUE(headless::WaitUntil([&] { return boxResult.load() == IDOK; }));
        EXPECT_TRUE(headless::IsEnabled(modal.dialog));
        EXPECT_EQ(headless::ActiveWindow(), modal.dialog);
        EndDialog(modal.dialog, 0);
        modal.Result();
    }
}

TEST_F(MessageBoxTest, LongTextWrapsWithinTheScreen)
{
    headless::SetScreenSize(40, 20);
    std::string text(30, 'a');
    text += " " + std::string(30, 'b') + " " + std::string(30, 'c');
    std::thread worker([&] { MessageBoxA(nullptr, text.c_str(), nullptr, MB_OK); });
    HWND box = headless::WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    RECT rect = headless::WindowRect(box);
    EXPECT_LE(rect.right - rect.left, 40);
    EXPECT_GE(rect.left, 0);
    EXPECT_EQ(headless::Caption(box), "Error") << "the default caption";
    EXPECT_EQ(headless::MessageBoxText(box), text);
    headless::DismissMessageBox(box);
    worker.join();
}

}  // namespace
