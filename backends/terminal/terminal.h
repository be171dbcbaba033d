// The terminal backend's parts: drawing the window model and turning keys and clicks into input.
#pragma once

// Both run on the terminal's one input thread, with the curses lock held.

// Draws every visible top-level window, bottom first, and places the cursor. Takes the model lock.
void DrawScreen();
// Colour pairs for the drawing; called once after the terminal is set up.
void SetUpColours();

struct DialogView;
struct Window;
// The view of a top-level window in the last drawing; null when it was not drawn.
const DialogView* ShownView(const Window* window);
// Scrolls a dialog's view by rows (PageUp, PageDown), or lets it follow the focus again after a key.
// Take the model lock.
void ScrollView(const Window* window, int rows);
void FollowFocus(const Window* window);

// Turns one key from the terminal into input for the active window. Takes the model lock.
// readNext reads the key that follows an Escape (or -1 when none follows at once).
void HandleKey(int key, int (*readNext)());
// A mouse press at screen cell (x, y). Takes the model lock.
void HandleClick(int x, int y);
