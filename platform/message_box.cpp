// MessageBoxA: a box with the text, the caption and one OK button, run in its own modal loop.
#include <algorithm>
#include <cstdio>

#include "platform/backend.h"
#include "platform/dialog_manager.h"

namespace {

constexpr int buttonWidth = 8;

INT_PTR CALLBACK BoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        return TRUE;
    }
    // OK, Enter, Esc and the close box all end a box that has only an OK button with IDOK.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(box, IDOK);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    std::string body = text != nullptr ? text : "";
    std::string title = caption != nullptr ? caption : "Error";
    if (!CurrentBackend().Interactive()) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
        return IDOK;
    }
    Window* box = nullptr;
    std::vector<Window*> disabled;
    {
        ModelGuard lock(ModelLock());
        Window* ownerWindow = TopLevelOf(LiveWindowLocked(owner));
        // Task-modal: every top-level window of the calling thread; otherwise the owner alone.
        // Windows of other threads stay as they are.
        for (Window* window : TopLevels()) {
            bool mine = (type & MB_TASKMODAL) != 0 ? OwnedByCurrentThread(window) : window == ownerWindow;
            if (mine && window->enabled) {
                disabled.push_back(window);
            }
        }
        int maxWidth = std::clamp(ScreenColumnsLocked() - 8, 20, 72);
        std::vector<std::string> lines = WrapWords(body, maxWidth);
        int textWidth = 1;
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            textWidth = std::max(textWidth, static_cast<int>(lines[i].size()));
            joined += (i == 0 ? "" : "\n") + lines[i];
        }
        int rows = static_cast<int>(lines.size());
        int columns = std::max({textWidth, static_cast<int>(title.size()) + 4, buttonWidth}) + 4;
        box = NewDialogLocked(title, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, columns, rows + 3,
                              BoxProcedure, ownerWindow);
        box->isMessageBox = true;
        box->boxText = body;
        AddControlLocked(box, WindowKind::Static, "STATIC", 0xFFFF, joined, WS_CHILD | WS_VISIBLE | SS_LEFT,
                         RECT{2, 1, 2 + textWidth, 1 + rows});
        int buttonLeft = (columns - buttonWidth) / 2;
        AddControlLocked(box, WindowKind::Button, "BUTTON", IDOK, "OK",
                         WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                         RECT{buttonLeft, rows + 2, buttonLeft + buttonWidth, rows + 3});
        // Over the owner when there is one, else in the middle of the screen.
        RECT area = ownerWindow != nullptr ? ownerWindow->rect : RECT{0, 0, ScreenColumnsLocked(), ScreenRowsLocked()};
        int width = box->rect.right;
        int height = box->rect.bottom;
        int x = area.left + ((area.right - area.left - width) >> 1);
        int y = area.top + ((area.bottom - area.top - height) >> 1);
        box->rect = RECT{x, y, x + width, y + height};
        for (Window* window : disabled) {
            window->enabled = false;
            if (window->focus != nullptr && window->focus->kind == WindowKind::Combo) {
                window->focus->dropped = false;
            }
        }
    }
    InitDialog(box, 0);
    {
        ModelGuard lock(ModelLock());
        ShowTopLevelLocked(box);
    }
    ModelChanged();
    RunModalLoop(box);
    {
        ModelGuard lock(ModelLock());
        for (Window* window : disabled) {
            window->enabled = true;
        }
    }
    ModelChanged();
    return IDOK;
}
