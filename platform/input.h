// Input from a backend (the terminal or the test driver): posted to the owner thread's queue of the
// window it is meant for, so that the owner's dialog manager and procedures handle it.
#pragma once

#include "platform/types.h"

// A key or a typed character for the control that has the focus in this top-level window when the
// owner takes the message. Ignored when the window is hidden or disabled.
void InputKey(HWND topLevel, int virtualKey, bool shift);
void InputChar(HWND topLevel, char character);
// A mouse click at cells (x, y) of a control; ignored when the control or its window is disabled.
void InputClick(HWND control, int x, int y);
// The caption's close box of a top-level window.
void InputCloseBox(HWND topLevel);
