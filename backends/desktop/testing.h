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
