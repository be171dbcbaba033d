// Test hooks of the desktop backend: what the GTK thread measures of the windows it shows.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

// A control whose text needs more room than the control has, in pixels.
struct TextOverflow {
    int controlId;
    std::string text;
    int width;
    int height;
    int neededWidth;
    int neededHeight;
};

// Every control of the top-level window whose text does not fit it at the desktop's font, measured by
// the GTK thread once it has caught up with the model. Called from any thread but the GTK one.
std::vector<TextOverflow> DesktopTextOverflows(HWND window);

// A dialog's window as GTK laid it out, and its template's client size, in pixels; all 0 for a
// window not shown (yet), the laid-out sizes 0 before its first layout.
struct DesktopWindowSize {
    int width;         // the whole window, caption bar included
    int contentWidth;  // the area under the caption bar
    int contentHeight;
    int templateWidth;  // the template's client area
    int templateHeight;
};
// Measured by the GTK thread once it has caught up with the model. Called from any thread but the
// GTK one.
DesktopWindowSize MeasureDesktopWindow(HWND window);
