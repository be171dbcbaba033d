// The tool's windows as the answerer sees and works them: each change to a top-level window as it
// happens, what a dialog shows, and a person's input. On Linux they are the headless backend's
// windows (tool_windows_headless.cpp); on Windows the real ones, seen through hooks on every thread
// of the process (tool_windows_win32.cpp).
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace tool_windows {

enum class Change { shown, caption, destroyed };

// A change to a top-level window, with what the window showed at that moment: the dialog's
// template id (0 for a message box), its caption and, for a message box, its text.
struct WindowChange {
    HWND window = nullptr;
    Change change = Change::shown;
    int templateId = 0;
    bool isMessageBox = false;
    std::string caption;
    std::string boxText;
};

// Runs on the thread that made the change, before that thread goes on; must not call the window
// API or the functions below.
using Observer = void (*)(const WindowChange& change);

// Makes the tool's windows ones the answerer can work (on Linux the headless backend) and reports
// every change from now on. Call once, on the main thread, before the tool's first window.
void Observe(Observer observer);

// Every visible top-level window, in the order they were shown, message boxes included.
std::vector<HWND> TopLevelWindows();
int TemplateId(HWND dialog);                   // 0 for message boxes and windows gone
std::string ControlText(HWND dialog, int id);  // for an IP address control, its dotted text
std::vector<std::string> ComboItems(HWND dialog, int id);
int ComboSelection(HWND dialog, int id);  // CB_ERR when nothing is selected
int ProgressPosition(HWND dialog, int id);
// The words and values a dialog shows: its caption, its texts on lines of their own, then its
// buttons in brackets; a message box as "caption: text".
std::string DialogText(HWND dialog);

// A person's input, delivered in order to the thread that owns the dialog.
void Type(HWND dialog, int id, const std::string& text);     // into an empty field
void Replace(HWND dialog, int id, const std::string& text);  // the field's text replaced
void Click(HWND dialog, int id);                             // a button
void ChooseItem(HWND dialog, int id, int index);             // an item of a drop-down list
void CloseBox(HWND window);                                  // the caption's close box
void DismissMessageBox(HWND box);                            // its OK button

}  // namespace tool_windows
