// How the terminal shows a dialog on a screen of a given size: as its model lays it out where it
// fits, denser where it does not (empty columns and rows dropped, the columns scaled, a long caption
// on two rows), and scrolled to the focus where even that is too tall. No curses here: tests lay
// dialogs out without a terminal.
#pragma once

#include <string>
#include <vector>

#include "platform/window_model.h"

struct ControlView {
    Window* control = nullptr;
    RECT cells{};  // screen cells; rows scrolled out of the client area lie outside it
    // A label or text box laid out denser: its text in this many rows, of which only the kept ones
    // are drawn (a blank line inside the text can be dropped). Empty when every row is drawn.
    std::vector<bool> keptLines;
    int lines = 0;
};

struct DialogView {
    Window* dialog = nullptr;
    RECT frame{};                       // screen cells of the frame as drawn
    std::vector<std::string> caption;   // one or two rows, each fitting beside the close box
    RECT client{};                      // the client area as drawn, screen cells
    std::vector<ControlView> controls;  // visible controls in template order
    bool dense = false;                 // laid out denser than the model
    bool whole = true;                  // every control shown without scrolling
    int scroll = 0;                     // client rows scrolled away at the top
    int contentRows = 0;                // client rows of the whole layout
};

// What the terminal keeps for a dialog between two drawings: its scroll position and the control
// that had the focus, so that the view follows the focus only when the focus moves.
struct ViewState {
    int scroll = 0;
    const Window* focus = nullptr;
    bool follow = true;  // bring the focus into view at the next layout
    int columns = 0;     // the screen of the last layout: a new size brings the focus into view
    int rows = 0;
};

// Lays the dialog out for a screen of the given cells, one row of which is kept free below a dialog
// that cannot be shown whole (for the notice). Needs the lock.
DialogView LayOutDialogLocked(Window* dialog, int columns, int rows, ViewState& state);
// The control's cells in the view; an empty rectangle when the view does not show it.
RECT ViewCells(const DialogView& view, const Window* control);
// The close box's cells in the view's frame.
RECT ViewCloseBox(const DialogView& view);
