// What each control shows, as rows of characters: the terminal backend draws these rows, and tests
// read them without a terminal.
#pragma once

#include <string>
#include <vector>

#include "platform/window_model.h"

// The control's rows, each exactly as wide as the control (the closed field for a drop-down list).
// A progress bar's filled cells are '#'. Rows are valid UTF-8 made safe to show, measured in cells.
// Needs the lock.
std::vector<std::string> ControlRows(const Window* control);
// The same at another size in cells: the terminal shows a dialog denser than its model when the
// screen is small.
std::vector<std::string> ControlRows(const Window* control, int width, int height);
// The rows of an open drop-down list below its field: at most the template height less the field.
// Needs the lock.
std::vector<std::string> DroppedListRows(const Window* combo, int* highlightRow);
std::vector<std::string> DroppedListRows(const Window* combo, int width, int* highlightRow);
// The icon scaled into cells of two pixels each (upper and lower half): each half's colour as one of
// the eight terminal colours (bit 0 red, bit 1 green, bit 2 blue), -1 where the mask leaves it clear.
void IconCell(const IconTemplate* icon, int columns, int rows, int x, int y, int* upper, int* lower);
// Where the caret is drawn in a focused control, in cells of the control; false when it has none.
// Needs the lock.
bool CaretCell(const Window* control, int* x, int* y);
bool CaretCell(const Window* control, int width, int* x, int* y);
// Mnemonic markers are not shown: "&OK" reads "OK", "&&" reads "&".
std::string WithoutMnemonics(const std::string& text);
// The push button that Enter presses in this dialog: the focused push button, else the default one.
// Needs the lock.
const Window* CurrentDefaultButton(const Window* dialog);
