// The push button: a click, or BM_CLICK, sends WM_COMMAND with its id to the dialog.
#include "platform/window_model.h"

LRESULT ButtonProcedure(Window* button, UINT message, WPARAM wParam, LPARAM lParam)
{
    {
        ModelGuard lock(ModelLock());
        LRESULT result = 0;
        if (TextMessageLocked(button, message, wParam, lParam, &result)) {
            lock.unlock();
            ModelChanged();
            return result;
        }
        if (message != WM_LBUTTONDOWN && message != BM_CLICK) {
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
