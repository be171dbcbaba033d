// The desktop backend's parts. Everything here runs on the backend's one GTK thread.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/window_model.h"

inline bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A control as the model had it when the GTK thread last looked, copied under the model lock.
struct ControlState {
    Window* window = nullptr;
    WindowKind kind = WindowKind::Static;
    DWORD style = 0;
    RECT rect{};
    bool visible = false;
    bool enabled = false;
    std::string text;
    std::string name;  // accessible name: the text, or the text of the field's label
    std::vector<std::string> items;
    int selection = CB_ERR;
    std::string fields[4];
    int field = 0;
    int low = 0;
    int high = 100;
    int position = 0;
    std::size_t caret = 0;
    bool allSelected = false;
    const IconTemplate* icon = nullptr;
    bool operator==(const ControlState&) const = default;
};

// A top-level window as the model had it.
struct WindowState {
    Window* window = nullptr;
    std::string caption;
    RECT rect{};
    bool visible = false;
    bool active = false;  // takes the keyboard: the topmost visible, enabled window
    bool messageBox = false;
    std::string boxText;
    Window* owner = nullptr;
    Window* focus = nullptr;
    const Window* defaultButton = nullptr;
    std::vector<ControlState> controls;
};

// Reads a top-level window and its controls. Needs the model lock.
WindowState ReadWindowLocked(Window* window);

// One control's GTK widgets.
struct ShownControl {
    Window* window = nullptr;
    GtkWidget* widget = nullptr;      // placed in the window
    GtkWidget* focusable = nullptr;   // takes the keyboard focus (a drop-down's, a text box's inner widget)
    GtkWidget* parts[4] = {};         // the address control's four fields
    GtkStringList* list = nullptr;    // a drop-down's items
    GtkTextBuffer* buffer = nullptr;  // a text box's text
    ControlState state;
    bool fresh = true;
};

// Creates a control's widgets; input on them goes to the model as the user's.
ShownControl CreateControl(const ControlState& state, bool inMessageBox);
// Brings a control's widgets to the state; applying is set meanwhile so that the widgets' own
// signals are not taken for the user's input.
void UpdateControl(ShownControl& control, const ControlState& state);
// Whether a widget belongs to the control (is one of its widgets or inside one).
bool ControlHolds(const ShownControl& control, GtkWidget* widget);
// The widget that should have the keyboard focus for the control's state.
GtkWidget* FocusWidget(const ShownControl& control);

// True while the GTK thread applies the model's state to the widgets.
extern bool applying;
// Said by the GTK thread before it hands the user's input to the model: the windows then follow the
// model's next change at once rather than at the pace of a moving progress bar.
void UserInput();
