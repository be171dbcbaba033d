// The tool's windows on Linux: the headless backend's, seen through the window model's observer
// and worked through its driver.
#include "unattended/tool_windows.h"

#include "backends/headless/driver.h"
#include "platform/backend.h"
#include "platform/window_model.h"

namespace tool_windows {
namespace {

Observer observer = nullptr;  // set once, before the first window

void Forward(const Window* window, TopLevelChange change)
{
    Change seen = change == TopLevelChange::shown     ? Change::shown
                  : change == TopLevelChange::caption ? Change::caption
                                                      : Change::destroyed;
    observer(WindowChange{const_cast<Window*>(window), seen, window->templateId, window->isMessageBox, window->text,
                          window->boxText});
}

}  // namespace

void Observe(Observer newObserver)
{
    observer = newObserver;
    SelectBackend(HeadlessBackend(true));
    SetTopLevelObserver(Forward);
}

std::vector<HWND> TopLevelWindows()
{
    return headless::TopLevelWindows();
}

int TemplateId(HWND dialog)
{
    return headless::TemplateId(dialog);
}

std::string ControlText(HWND dialog, int id)
{
    return headless::ControlText(dialog, id);
}

std::vector<std::string> ComboItems(HWND dialog, int id)
{
    return headless::ComboItems(dialog, id);
}

int ComboSelection(HWND dialog, int id)
{
    return headless::ComboSelection(dialog, id);
}

int ProgressPosition(HWND dialog, int id)
{
    return headless::ProgressPosition(dialog, id);
}

std::string DialogText(HWND handle)
{
    ModelGuard lock(ModelLock());
    Window* window = LiveWindowLocked(handle);
    if (window == nullptr) {
        return "";
    }
    if (window->isMessageBox) {
        return window->text + ": " + window->boxText;
    }
    std::string text = window->text;
    std::string buttons;
    for (Window* child : window->children) {
        std::string shown = child->kind == WindowKind::IpAddress ? IpAddressText(child) : child->text;
        if (shown.empty() || !child->visible) {
            continue;
        }
        for (std::size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) {
            shown.replace(at, 2, "\n");
        }
        if (child->kind == WindowKind::Button) {
            buttons += (buttons.empty() ? "" : " ") + ("[" + shown + "]");
        } else {
            text += "\n" + shown;
        }
    }
    return text + (buttons.empty() ? "" : "\n" + buttons);
}

void Type(HWND dialog, int id, const std::string& text)
{
    headless::Type(dialog, id, text);
}

void Replace(HWND dialog, int id, const std::string& text)
{
    headless::Replace(dialog, id, text);
}

void Click(HWND dialog, int id)
{
    headless::Click(dialog, id);
}

void ChooseItem(HWND dialog, int id, int index)
{
    headless::ChooseItem(dialog, id, index);
}

void CloseBox(HWND window)
{
    headless::CloseBox(window);
}

void DismissMessageBox(HWND box)
{
    headless::DismissMessageBox(box);
}

}  // namespace tool_windows
