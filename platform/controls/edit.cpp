// The edit control: entry field, password field (masked when drawn), read-only lines and text boxes.
#include <algorithm>

#include "platform/window_model.h"

namespace {

// Longest text an entry field takes, as the platform's single-line edit.
constexpr std::size_t maxText = 32767;

int Width(const Window* edit)
{
    return std::max(1, static_cast<int>(edit->rect.right - edit->rect.left));
}

// Keeps the caret inside the visible part of a single-line field.
void ScrollToCaret(Window* edit)
{
    auto width = static_cast<std::size_t>(Width(edit));
    if (edit->caret < edit->scroll) {
        edit->scroll = edit->caret;
    } else if (edit->caret >= edit->scroll + width) {
        edit->scroll = edit->caret - width + 1;
    }
}

bool ReadOnly(const Window* edit)
{
    return (edit->style & ES_READONLY) != 0;
}

void DropSelection(Window* edit)
{
    if (edit->allSelected) {
        edit->text.clear();
        edit->caret = 0;
        edit->allSelected = false;
    }
}

// Returns true when the key changed something.
bool Key(Window* edit, WPARAM key)
{
    switch (key) {
    case VK_BACK:
        if (ReadOnly(edit)) {
            return false;
        }
        if (edit->allSelected) {
            DropSelection(edit);
        } else if (edit->caret > 0) {
            edit->text.erase(edit->caret - 1, 1);
            --edit->caret;
        }
        return true;
    case VK_DELETE:
        if (ReadOnly(edit)) {
            return false;
        }
        if (edit->allSelected) {
            DropSelection(edit);
        } else if (edit->caret < edit->text.size()) {
            edit->text.erase(edit->caret, 1);
        }
        return true;
    case VK_LEFT:
        edit->caret -= edit->caret > 0 && !edit->allSelected ? 1 : 0;
        edit->allSelected = false;
        return true;
    case VK_RIGHT:
        edit->caret += edit->caret < edit->text.size() && !edit->allSelected ? 1 : 0;
        edit->allSelected = false;
        return true;
    case VK_HOME:
        edit->caret = 0;
        edit->allSelected = false;
        return true;
    case VK_END:
        edit->caret = edit->text.size();
        edit->allSelected = false;
        return true;
    default:
        return false;
    }
}

bool Char(Window* edit, WPARAM character)
{
    if (character == VK_BACK) {
        return Key(edit, VK_BACK);
    }
    if (ReadOnly(edit) || character < 0x20 || character > 0xFF || character == 0x7F) {
        return false;
    }
    DropSelection(edit);
    if (edit->text.size() >= maxText) {
        return false;
    }
    edit->text.insert(edit->caret, 1, static_cast<char>(character));
    ++edit->caret;
    return true;
}

}  // namespace

LRESULT EditProcedure(Window* edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    {
        ModelGuard lock(ModelLock());
        switch (message) {
        case WM_SETTEXT:
            TextMessageLocked(edit, message, wParam, lParam, &result);
            edit->caret = 0;
            edit->scroll = 0;
            edit->allSelected = false;
            break;
        case WM_CHAR:
            if (!Char(edit, wParam)) {
                return 0;
            }
            break;
        case WM_KEYDOWN:
            if (!Key(edit, wParam)) {
                return 0;
            }
            break;
        case WM_LBUTTONDOWN: {
            if (!ClickFocusLocked(edit)) {
                return 0;
            }
            // The caret goes where the click is; a click past the text puts it at the end.
            auto x = static_cast<std::size_t>(std::max<int>(static_cast<short>(LOWORD(lParam)), 0));
            edit->caret = std::min(edit->scroll + x, edit->text.size());
            if (static_cast<int>(x) >= Width(edit) - 1) {
                edit->caret = edit->text.size();
            }
            edit->allSelected = false;
            break;
        }
        default:
            if (!TextMessageLocked(edit, message, wParam, lParam, &result)) {
                return 0;
            }
            return result;
        }
        if ((edit->style & ES_MULTILINE) == 0) {
            ScrollToCaret(edit);
        }
    }
    ModelChanged();
    return result;
}
