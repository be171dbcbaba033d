// Input from the backends, posted to the owner thread of the window it is meant for.
#include "platform/input.h"

#include "platform/window_model.h"

namespace {

// A top-level window that takes input now: alive, shown and enabled. Needs the lock.
Window* Receiver(HWND topLevel)
{
    Window* window = LiveWindowLocked(topLevel);
    if (window == nullptr || window->parent != nullptr || !window->visible || !window->enabled) {
        return nullptr;
    }
    return window;
}

}  // namespace

void InputKey(HWND topLevel, int virtualKey, bool shift)
{
    if (virtualKey == VK_SPACE) {
        InputChar(topLevel, ' ');
        return;
    }
    ModelGuard lock(ModelLock());
    if (Window* window = Receiver(topLevel)) {
        PostLocked(window, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), keyToFocus | (shift ? keyShift : 0));
    }
}

void InputChar(HWND topLevel, char character)
{
    ModelGuard lock(ModelLock());
    if (Window* window = Receiver(topLevel)) {
        PostLocked(window, WM_CHAR, static_cast<unsigned char>(character), keyToFocus);
    }
}

void InputClick(HWND control, int x, int y)
{
    ModelGuard lock(ModelLock());
    Window* window = LiveWindowLocked(control);
    if (window == nullptr || window->parent == nullptr || !window->visible || !window->enabled) {
        return;
    }
    if (Receiver(TopLevelOf(window)) == nullptr) {
        return;
    }
    PostLocked(window, WM_LBUTTONDOWN, 0, MAKELPARAM(x, y));
}

void InputCloseBox(HWND topLevel)
{
    ModelGuard lock(ModelLock());
    if (Window* window = Receiver(topLevel)) {
        PostLocked(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
}

MSG RouteInput(const MSG& message)
{
    if ((message.message != WM_KEYDOWN && message.message != WM_CHAR) || (message.lParam & keyToFocus) == 0) {
        return message;
    }
    MSG routed = message;
    routed.lParam &= ~keyToFocus;
    ModelGuard lock(ModelLock());
    Window* window = LiveWindowLocked(message.hwnd);
    if (window != nullptr && window->kind == WindowKind::Dialog && window->focus != nullptr && window->focus->alive) {
        routed.hwnd = window->focus;
    }
    return routed;
}
