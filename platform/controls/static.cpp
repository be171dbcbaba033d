// The static control: a label (left, right or centred, words wrapped) or an icon.
#include "platform/window_model.h"

LRESULT StaticProcedure(Window* label, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    {
        ModelGuard lock(ModelLock());
        if (!TextMessageLocked(label, message, wParam, lParam, &result)) {
            return 0;
        }
    }
    ModelChanged();
    return result;
}
