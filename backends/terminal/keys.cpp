// Terminal keys and mouse presses, turned into input for the window that takes them.
#define NCURSES_WIDECHAR 1
#include <ncurses.h>

#include <algorithm>

#include "backends/terminal/terminal.h"
#include "backends/terminal/view.h"
#include "platform/input.h"
#include "platform/layout.h"
#include "platform/window_model.h"

namespace {

constexpr int ctrlC = 3;
constexpr int escape = 27;
// Alt-F4 as xterm-like terminals report it (F4 with the Alt modifier).
constexpr int altF4 = KEY_F(52);

// Terminal keys and the virtual keys they stand for.
struct KeyName {
    int key;
    int virtualKey;
    bool shift;
};

const KeyName keyNames[] = {
    {escape, VK_ESCAPE, false},      {'\t', VK_TAB, false},      {KEY_BTAB, VK_TAB, true},
    {'\r', VK_RETURN, false},        {'\n', VK_RETURN, false},   {KEY_ENTER, VK_RETURN, false},
    {KEY_BACKSPACE, VK_BACK, false}, {127, VK_BACK, false},      {8, VK_BACK, false},
    {KEY_DC, VK_DELETE, false},      {KEY_LEFT, VK_LEFT, false}, {KEY_RIGHT, VK_RIGHT, false},
    {KEY_UP, VK_UP, false},          {KEY_DOWN, VK_DOWN, false}, {KEY_HOME, VK_HOME, false},
    {KEY_END, VK_END, false},
};

HWND Active()
{
    ModelGuard lock(ModelLock());
    return ActiveWindowLocked();
}

bool Inside(int x, int y, const RECT& r)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

void HandleKey(int key, int (*readNext)())
{
    HWND active = Active();
    if (active == nullptr) {
        return;
    }
    if (key == escape) {
        int next = readNext();
        if (next == KEY_F(4)) {
            key = altF4;
        } else if (next != -1) {
            return;  // Alt with another key: nothing of ours
        }
    }
    if (key == KEY_PPAGE || key == KEY_NPAGE) {
        // A dialog too tall for the terminal scrolls by half a screen.
        ScrollView(active, (key == KEY_PPAGE ? -1 : 1) * std::max(LINES / 2, 1));
        return;
    }
    FollowFocus(active);
    if (key == ctrlC || key == altF4) {
        // Both act as the close box of the active window; neither ends the process by itself.
        InputCloseBox(active);
        return;
    }
    for (const KeyName& name : keyNames) {
        if (name.key == key) {
            InputKey(active, name.virtualKey, name.shift);
            return;
        }
    }
    if (key >= 0x20 && key < 0x7F) {
        InputChar(active, static_cast<char>(key));
    }
}

namespace {

// The open drop-down list of a window under the cell, if any. Needs the lock.
Window* OpenListAt(const DialogView& view, int x, int y)
{
    for (const ControlView& c : view.controls) {
        if (c.control->kind == WindowKind::Combo && c.control->dropped) {
            RECT field = c.cells;
            int rows = static_cast<int>(DroppedListRows(c.control, field.right - field.left, nullptr).size());
            if (Inside(x, y, RECT{field.left, field.top, field.right, field.bottom + rows})) {
                return c.control;
            }
        }
    }
    return nullptr;
}

}  // namespace

void HandleClick(int x, int y)
{
    HWND control = nullptr;
    HWND closeBox = nullptr;
    int cellX = 0;
    int cellY = 0;
    {
        ModelGuard lock(ModelLock());
        // The topmost window under the cell, as the last drawing showed it; an open list reaches
        // beyond its window's frame.
        Window* window = nullptr;
        Window* hit = nullptr;
        const DialogView* view = nullptr;
        auto& z = TopLevels();
        for (auto it = z.rbegin(); it != z.rend() && window == nullptr; ++it) {
            const DialogView* shown = (*it)->visible ? ShownView(*it) : nullptr;
            if (shown != nullptr) {
                hit = OpenListAt(*shown, x, y);
                if (hit != nullptr || Inside(x, y, shown->frame)) {
                    window = *it;
                    view = shown;
                }
            }
        }
        // A click on a window disabled by a message box does nothing.
        if (window == nullptr || !window->enabled) {
            return;
        }
        RaiseLocked(window);
        const RECT& frame = view->frame;
        if (hit == nullptr && Inside(x, y, ViewCloseBox(*view)) && frame.right - frame.left >= 6) {
            closeBox = window;
        } else if (hit == nullptr && Inside(x, y, view->client)) {
            // Template order is z-order: the first control under the click takes it.
            for (const ControlView& c : view->controls) {
                if (hit == nullptr && c.control->alive && Inside(x, y, c.cells)) {
                    hit = c.control;
                }
            }
        }
        if (hit != nullptr) {
            RECT r = ViewCells(*view, hit);
            control = hit;
            cellX = x - r.left;
            cellY = y - r.top;
            // A control drawn narrower than its model takes the click where the model has it.
            int shownWidth = r.right - r.left;
            int modelWidth = hit->rect.right - hit->rect.left;
            if (shownWidth > 0 && modelWidth != shownWidth) {
                cellX = cellX * modelWidth / shownWidth;
            }
        }
    }
    ModelChanged();
    if (closeBox != nullptr) {
        InputCloseBox(closeBox);
    } else if (control != nullptr) {
        InputClick(control, cellX, cellY);
    }
}
