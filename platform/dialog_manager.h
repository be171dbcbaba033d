// The dialog manager's internals shared by the dialog API, message boxes and the message pump.
#pragma once

#include <string>

#include "platform/window_model.h"

// A new hidden top-level dialog with a client area of the given cells; it belongs to the calling
// thread. Needs the lock.
Window* NewDialogLocked(const std::string& caption, DWORD style, int clientColumns, int clientRows, DLGPROC procedure,
                        Window* owner);
// A new control at the end of the dialog's template order. Needs the lock.
Window* AddControlLocked(Window* dialog, WindowKind kind, const std::string& className, int id, const std::string& text,
                         DWORD style, RECT cells);
// Sends WM_INITDIALOG and applies the focus rule: TRUE focuses the first tab stop, FALSE keeps the
// focus that the procedure set. Called without the lock.
void InitDialog(Window* dialog, LPARAM initParam);
// The modal loop of DialogBoxParamA and MessageBoxA on the calling thread: it runs until EndDialog,
// then destroys the dialog and returns the value given to EndDialog. Called without the lock.
INT_PTR RunModalLoop(Window* dialog);
// A dialog's procedure with the dialog manager's default handling. Called without the lock.
LRESULT CallDialog(Window* dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Shows a top-level window and brings it to the top. Needs the lock.
void ShowTopLevelLocked(Window* window);
// Ends the process when no one can work the dialogs (no terminal, no test driver).
void RequireUser(const std::string& caption);
