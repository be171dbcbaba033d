// Window placement in character cells: GetWindowRect, GetSystemMetrics, SetWindowPos; common controls.
#include <algorithm>

#include "platform/window_model.h"

BOOL GetWindowRect(HWND handle, RECT* rect)
{
    ModelGuard lock(ModelLock());
    Window* window = LiveWindowLocked(handle);
    if (window == nullptr || rect == nullptr) {
        return FALSE;
    }
    *rect = ScreenRectLocked(window);
    return TRUE;
}

int GetSystemMetrics(int index)
{
    ModelGuard lock(ModelLock());
    switch (index) {
    case SM_CXSCREEN:
        return ScreenColumnsLocked();
    case SM_CYSCREEN:
        return ScreenRowsLocked();
    default:
        return 0;
    }
}

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    {
        ModelGuard lock(ModelLock());
        Window* window = LiveWindowLocked(handle);
        if (window == nullptr) {
            return FALSE;
        }
        RECT& r = window->rect;
        int width = r.right - r.left;
        int height = r.bottom - r.top;
        if ((flags & SWP_NOSIZE) == 0) {
            width = std::max(cx, 0);
            height = std::max(cy, 0);
        }
        if ((flags & SWP_NOMOVE) == 0) {
            // Negative positions are kept: the window is drawn clipped at the screen's edge.
            r.left = x;
            r.top = y;
        }
        r.right = r.left + width;
        r.bottom = r.top + height;
        // Without SWP_NOZORDER (HWND_TOP) or without SWP_NOACTIVATE the window comes to the top.
        bool raise = ((flags & SWP_NOZORDER) == 0 && insertAfter == HWND_TOP) || (flags & SWP_NOACTIVATE) == 0;
        if (raise && window->parent == nullptr) {
            RaiseLocked(window);
        }
    }
    ModelChanged();
    return TRUE;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init)
{
    // The IP address control and the progress bar are always there.
    return init != nullptr && init->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}
