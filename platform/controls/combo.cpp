// The combo box with a drop-down list, not sorted: items stay in the order they were added.
#include <algorithm>

#include "platform/window_model.h"

namespace {

int Count(const Window* combo)
{
    return static_cast<int>(combo->items.size());
}

// What the user did; the dialog hears of a changed selection with CBN_SELCHANGE.
enum class Outcome { None, Changed, Selected };

Outcome Select(Window* combo, int index)
{
    if (index < 0 || index >= Count(combo) || index == combo->selection) {
        return Outcome::Changed;
    }
    combo->selection = index;
    return Outcome::Selected;
}

void Open(Window* combo)
{
    combo->dropped = true;
    combo->highlight = std::max(combo->selection, 0);
}

Outcome Key(Window* combo, WPARAM key)
{
    bool next = key == VK_DOWN || key == VK_RIGHT;
    bool previous = key == VK_UP || key == VK_LEFT;
    if (combo->dropped) {
        if (next || previous) {
            combo->highlight = std::clamp(combo->highlight + (next ? 1 : -1), 0, std::max(Count(combo) - 1, 0));
            return Outcome::Changed;
        }
        if (key == VK_RETURN) {
            combo->dropped = false;
            return Select(combo, combo->highlight);
        }
        if (key == VK_ESCAPE) {
            combo->dropped = false;
            return Outcome::Changed;
        }
        return Outcome::None;
    }
    if (next) {
        return Select(combo, combo->selection == CB_ERR ? 0 : combo->selection + 1);
    }
    if (previous) {
        return Select(combo, combo->selection == CB_ERR ? 0 : combo->selection - 1);
    }
    return Outcome::None;
}

// A click on the field opens or closes the list; a click on an item of the open list picks it.
Outcome Click(Window* combo, int row)
{
    if (row <= 0) {
        if (combo->dropped) {
            combo->dropped = false;
        } else {
            Open(combo);
        }
        return Outcome::Changed;
    }
    if (!combo->dropped) {
        return Outcome::None;
    }
    combo->dropped = false;
    return Select(combo, row - 1);
}

}  // namespace

LRESULT ComboProcedure(Window* combo, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    Outcome outcome = Outcome::Changed;
    {
        ModelGuard lock(ModelLock());
        switch (message) {
        case CB_ADDSTRING: {
            auto* text = reinterpret_cast<const char*>(lParam);
            combo->items.emplace_back(text != nullptr ? text : "");
            result = Count(combo) - 1;
            break;
        }
        case CB_RESETCONTENT:
            combo->items.clear();
            combo->selection = CB_ERR;
            combo->dropped = false;
            break;
        case CB_GETCOUNT:
            return Count(combo);
        case CB_GETCURSEL:
            return combo->selection;
        case CB_SETCURSEL: {
            auto index = static_cast<std::intptr_t>(wParam);
            if (index < 0 || index >= Count(combo)) {
                combo->selection = CB_ERR;
                result = CB_ERR;
            } else {
                combo->selection = static_cast<int>(index);
                result = combo->selection;
            }
            break;
        }
        case CB_GETLBTEXT: {
            auto index = static_cast<std::intptr_t>(wParam);
            auto* out = reinterpret_cast<char*>(lParam);
            if (index < 0 || index >= Count(combo) || out == nullptr) {
                return CB_ERR;
            }
            const std::string& item = combo->items[static_cast<std::size_t>(index)];
            item.copy(out, item.size());
            out[item.size()] = '\0';
            return static_cast<LRESULT>(item.size());
        }
        case CB_GETLBTEXTLEN: {
            auto index = static_cast<std::intptr_t>(wParam);
            if (index < 0 || index >= Count(combo)) {
                return CB_ERR;
            }
            return static_cast<LRESULT>(combo->items[static_cast<std::size_t>(index)].size());
        }
        case CB_SHOWDROPDOWN:
            if (wParam != 0) {
                Open(combo);
            } else {
                combo->dropped = false;
            }
            result = TRUE;
            break;
        case CB_GETDROPPEDSTATE:
            return combo->dropped ? TRUE : FALSE;
        case WM_GETTEXT:
            return CopyTextOut(
                combo->selection == CB_ERR ? "" : combo->items[static_cast<std::size_t>(combo->selection)], wParam,
                lParam);
        case WM_GETTEXTLENGTH:
            return combo->selection == CB_ERR
                       ? 0
                       : static_cast<LRESULT>(combo->items[static_cast<std::size_t>(combo->selection)].size());
        case WM_KEYDOWN:
            if (!combo->enabled) {
                return 0;
            }
            outcome = Key(combo, wParam);
            break;
        case WM_CHAR:
            // Space opens the list, or picks the highlighted item of an open one.
            if (wParam != ' ' || !combo->enabled) {
                return 0;
            }
            outcome = combo->dropped ? Key(combo, VK_RETURN) : (Open(combo), Outcome::Changed);
            break;
        case WM_LBUTTONDOWN:
            if (!ClickFocusLocked(combo)) {
                return 0;
            }
            outcome = Click(combo, static_cast<short>(HIWORD(lParam)));
            break;
        default:
            return 0;
        }
    }
    if (outcome == Outcome::None) {
        return result;
    }
    ModelChanged();
    if (outcome == Outcome::Selected) {
        NotifyParent(combo, CBN_SELCHANGE);
    }
    return result;
}
