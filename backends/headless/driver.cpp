// The headless backend's driver: the answerer and the tests see and work the dialogs through the
// window model.
#include "backends/headless/driver.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/backend.h"
#include "platform/input.h"
#include "platform/window_model.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls the condition until it holds or the time limit runs out; the last answer counts.
template <typename Condition>
bool Poll(int timeLimitMs, Condition condition)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeLimitMs, 0));
    for (;;) {
        if (condition()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The most recently created visible top-level window that the test picks. Needs the lock.
template <typename Pick>
Window* NewestLocked(Pick pick)
{
    Window* found = nullptr;
    for (Window* window : TopLevels()) {
        if (window->visible && pick(window) && (found == nullptr || window->serial > found->serial)) {
            found = window;
        }
    }
    return found;
}

template <typename Pick>
HWND WaitForNewest(int timeLimitMs, Pick pick)
{
    HWND result = nullptr;
    Poll(timeLimitMs, [&] {
        ModelGuard lock(ModelLock());
        result = NewestLocked(pick);
        return result != nullptr;
    });
    return result;
}

Window* ControlLocked(HWND dialog, int id)
{
    Window* window = LiveWindowLocked(dialog);
    if (window == nullptr) {
        return nullptr;
    }
    for (Window* child : window->children) {
        if (static_cast<WORD>(child->id) == static_cast<WORD>(id)) {
            return child;
        }
    }
    return nullptr;
}

template <typename Read, typename Result>
Result ReadControl(HWND dialog, int id, Result fallback, Read read)
{
    ModelGuard lock(ModelLock());
    Window* control = ControlLocked(dialog, id);
    return control == nullptr ? fallback : read(control);
}

}  // namespace

namespace headless {

void Start()
{
    SelectBackend(HeadlessBackend(true));
}

HWND WaitForDialog(int templateId, int timeLimitMs)
{
    return WaitForNewest(timeLimitMs,
                         [templateId](Window* w) { return !w->isMessageBox && w->templateId == templateId; });
}

HWND WaitForCaption(const std::string& caption, int timeLimitMs)
{
    return WaitForNewest(timeLimitMs, [&caption](Window* w) { return w->text == caption; });
}

bool WaitForDialogGone(HWND dialog, int timeLimitMs)
{
    return Poll(timeLimitMs, [dialog] {
        ModelGuard lock(ModelLock());
        return LiveWindowLocked(dialog) == nullptr;
    });
}

bool WaitUntil(const std::function<bool()>& condition, int timeLimitMs)
{
    return Poll(timeLimitMs, condition);
}

std::vector<HWND> TopLevelWindows()
{
    ModelGuard lock(ModelLock());
    std::vector<Window*> shown;
    for (Window* window : TopLevels()) {
        if (window->visible) {
            shown.push_back(window);
        }
    }
    std::sort(shown.begin(), shown.end(), [](Window* a, Window* b) { return a->serial < b->serial; });
    return std::vector<HWND>(shown.begin(), shown.end());
}

HWND ActiveWindow()
{
    ModelGuard lock(ModelLock());
    return ActiveWindowLocked();
}

int TemplateId(HWND dialog)
{
    ModelGuard lock(ModelLock());
    Window* window = LiveWindowLocked(dialog);
    return window == nullptr ? 0 : window->templateId;
}

std::string Caption(HWND window)
{
    ModelGuard lock(ModelLock());
    Window* live = LiveWindowLocked(window);
    return live == nullptr ? std::string() : live->text;
}

std::string ControlText(HWND dialog, int id)
{
    return ReadControl(dialog, id, std::string(), [](Window* control) {
        switch (control->kind) {
        case WindowKind::IpAddress:
            return IpAddressText(control);
        case WindowKind::Combo:
            return control->selection == CB_ERR ? std::string()
                                                : control->items[static_cast<std::size_t>(control->selection)];
        default:
            return control->text;
        }
    });
}

std::string ClassName(HWND control)
{
    ModelGuard lock(ModelLock());
    Window* window = LiveWindowLocked(control);
    return window == nullptr ? std::string() : window->className;
}

bool IsEnabled(HWND window)
{
    ModelGuard lock(ModelLock());
    Window* live = LiveWindowLocked(window);
    return live != nullptr && live->enabled;
}

bool IsVisible(HWND window)
{
    return IsWindowVisible(window) != FALSE;
}

int FocusId(HWND dialog)
{
    ModelGuard lock(ModelLock());
    Window* window = LiveWindowLocked(dialog);
    return window == nullptr || window->focus == nullptr ? 0 : static_cast<WORD>(window->focus->id);
}

RECT WindowRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

std::vector<std::string> ComboItems(HWND dialog, int id)
{
    return ReadControl(dialog, id, std::vector<std::string>(), [](Window* control) { return control->items; });
}

int ComboSelection(HWND dialog, int id)
{
    return ReadControl(dialog, id, CB_ERR, [](Window* control) { return control->selection; });
}

bool ComboListOpen(HWND dialog, int id)
{
    return ReadControl(dialog, id, false, [](Window* control) { return control->dropped; });
}

int ProgressPosition(HWND dialog, int id)
{
    return ReadControl(dialog, id, 0, [](Window* control) { return control->position; });
}

int ProgressLow(HWND dialog, int id)
{
    return ReadControl(dialog, id, 0, [](Window* control) { return control->low; });
}

int ProgressHigh(HWND dialog, int id)
{
    return ReadControl(dialog, id, 0, [](Window* control) { return control->high; });
}

void Focus(HWND dialog, int id)
{
    HWND control = nullptr;
    int x = 0;
    {
        ModelGuard lock(ModelLock());
        Window* window = ControlLocked(dialog, id);
        if (window == nullptr) {
            return;
        }
        control = window;
        // An edit field is clicked past its text, an IP address control on its first field.
        if (window->kind == WindowKind::Edit) {
            x = std::max(0, static_cast<int>(window->rect.right - window->rect.left) - 1);
        }
    }
    InputClick(control, x, 0);
}

void TypeAtFocus(HWND dialog, const std::string& text)
{
    for (char c : text) {
        InputChar(dialog, c);
    }
}

void Type(HWND dialog, int id, const std::string& text)
{
    Focus(dialog, id);
    TypeAtFocus(dialog, text);
}

void Replace(HWND dialog, int id, const std::string& text)
{
    Focus(dialog, id);
    std::size_t length = ControlText(dialog, id).size();
    for (std::size_t i = 0; i < length; ++i) {
        InputKey(dialog, VK_BACK, false);
    }
    TypeAtFocus(dialog, text);
}

void Click(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    if (control != nullptr) {
        InputClick(control, 0, 0);
    }
}

void ChooseItem(HWND dialog, int id, int index)
{
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) {
        return;
    }
    if (!ComboListOpen(dialog, id)) {
        InputClick(control, 0, 0);
    }
    InputClick(control, 0, index + 1);
}

void PressKey(HWND dialog, int virtualKey, bool shift)
{
    InputKey(dialog, virtualKey, shift);
}

void CloseBox(HWND window)
{
    InputCloseBox(window);
}

HWND WaitForMessageBox(int timeLimitMs)
{
    return WaitForNewest(timeLimitMs, [](Window* w) { return w->isMessageBox; });
}

std::string MessageBoxText(HWND box)
{
    ModelGuard lock(ModelLock());
    Window* window = LiveWindowLocked(box);
    return window == nullptr ? std::string() : window->boxText;
}

void DismissMessageBox(HWND box)
{
    Click(box, IDOK);
}

void SetScreenSize(int columns, int rows)
{
    ModelGuard lock(ModelLock());
    SetScreenSizeLocked(columns, rows);
}

}  // namespace headless
