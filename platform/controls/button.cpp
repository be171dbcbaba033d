// The push button: a click, BM_CLICK, or Space or Enter while it has the focus sends WM_COMMAND with
// its id to the dialog. Esc on it asks the dialog to close, which presses Cancel where there is one.
// A modal dialog's manager takes these keys before the button sees them; in a modeless dialog,
// pumped without a dialog manager, the button handles them itself.
#include "platform/window_model.h"

namespace {

bool PressesButton(UINT message, WPARAM wParam)
{
    return message == WM_LBUTTONDOWN || message == BM_CLICK || (message == WM_KEYDOWN && wParam == VK_RETURN) ||
           (message == WM_CHAR && wParam == ' ');
}

}  // namespace

LRESULT ButtonProcedure(Window* button, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
        Window* dialog = nullptr;
        {
            ModelGuard lock(ModelLock());
            dialog = button->parent;
            if (dialog == nullptr || !dialog->alive || !dialog->enabled) {
                return 0;
            }
        }
        // The dialog's default handling of WM_CLOSE presses an enabled Cancel, as the close box does.
        SendMessageA(dialog, WM_CLOSE, 0, 0);
        return 0;
    }
    {
        ModelGuard lock(ModelLock());
        LRESULT result = 0;
        if (TextMessageLocked(button, message, wParam, lParam, &result)) {
            lock.unlock();
            ModelChanged();
            return result;
        }
        if (!PressesButton(message, wParam)) {
            return 0;
        }
        if (!ClickFocusLocked(button)) {
            return 0;
        }
    }
    ModelChanged();
    NotifyParent(button, BN_CLICKED);
    return 0;
}
