// The headless backend's driver: lets the unattended mode's answerer and the tests see and work
// the dialogs that the system's threads create, without drawing anything. Every call is safe from any thread; the calls
// that wait poll the window model until their time limit (milliseconds of real time) runs out.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace headless {

// Selects the headless backend for this process. Call before the first window is created
// (PlatformMain does it itself when there is no terminal).
void Start();

// The top-level dialog created from this template id (or with this caption) that is visible and
// most recently created; null when none appears within the time limit.
HWND WaitForDialog(int templateId, int timeLimitMs = 5000);
HWND WaitForCaption(const std::string& caption, int timeLimitMs = 5000);
// Waits until the dialog no longer exists; false when it still does at the end of the time limit.
bool WaitForDialogGone(HWND dialog, int timeLimitMs = 5000);
// Polls the condition (every few milliseconds) until it holds; false at the end of the time limit.
bool WaitUntil(const std::function<bool()>& condition, int timeLimitMs = 5000);
// Every visible top-level window, in creation order, message boxes included.
std::vector<HWND> TopLevelWindows();
// The window that takes keyboard input: the topmost visible enabled top-level window.
HWND ActiveWindow();

int TemplateId(HWND dialog);  // 0 for message boxes
std::string Caption(HWND window);
std::string ControlText(HWND dialog, int id);  // for an IP address control, its dotted text
std::string ClassName(HWND control);
bool IsEnabled(HWND window);
bool IsVisible(HWND window);
int FocusId(HWND dialog);      // id of the control with the focus in that dialog, 0 if none
RECT WindowRect(HWND window);  // screen cells
std::vector<std::string> ComboItems(HWND dialog, int id);
int ComboSelection(HWND dialog, int id);  // CB_ERR when nothing is selected
bool ComboListOpen(HWND dialog, int id);
int ProgressPosition(HWND dialog, int id);
int ProgressLow(HWND dialog, int id);
int ProgressHigh(HWND dialog, int id);

// Input, delivered as the terminal backend delivers it: to the owner thread's queue of the window.
void Focus(HWND dialog, int id);                                 // a click on the control
void Type(HWND dialog, int id, const std::string& text);         // focus, then one character at a time
void TypeAtFocus(HWND dialog, const std::string& text);          // characters for the control with the focus
void Replace(HWND dialog, int id, const std::string& text);      // edit field: focus, erase, then type
void Click(HWND dialog, int id);                                 // a mouse click on a button
void ChooseItem(HWND dialog, int id, int index);                 // open the list and pick the item
void PressKey(HWND dialog, int virtualKey, bool shift = false);  // to the control with the focus
void CloseBox(HWND window);                                      // the caption's close box

// Message boxes: the most recent one within the time limit, null when none.
HWND WaitForMessageBox(int timeLimitMs = 5000);
std::string MessageBoxText(HWND box);
void DismissMessageBox(HWND box);  // presses its OK button

// The screen size reported by GetSystemMetrics (default 100 x 32 cells).
void SetScreenSize(int columns, int rows);

}  // namespace headless
