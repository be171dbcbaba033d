// Placing and focusing a top-level surface, kept apart because the X11 headers' names clash with the
// window model's.
#pragma once

#include <gtk/gtk.h>

// Moves the window so that its visible frame's top-left corner is at (x, y) of the screen. GTK 4 leaves
// placement to the window system; on X11 the window can be moved, elsewhere (Wayland) the
// compositor places it and this does nothing. False when it could not be moved.
bool MoveSurface(GtkWidget* window, int x, int y);

// Gives the window the keyboard focus now (on X11; elsewhere the compositor decides, and this does
// nothing).
void FocusSurface(GtkWidget* window);
