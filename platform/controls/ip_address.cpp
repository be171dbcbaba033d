// The IP address control: four fields of up to three digits, typed into one after the other.
#include <algorithm>
#include <string>

#include "platform/window_model.h"

namespace {

int FieldValue(const std::string& field)
{
    int value = 0;
    for (char c : field) {
        value = std::min(value * 10 + (c - '0'), 255);
    }
    return value;
}

// A value above 255 becomes 255 when the field is left (three digits compare as text).
void Settle(Window* address, int index)
{
    std::string& field = address->fields[index];
    if (field.size() == 3 && field > "255") {
        field = "255";
    }
}

void MoveTo(Window* address, int index)
{
    Settle(address, address->field);
    address->field = std::clamp(index, 0, 3);
}

bool Char(Window* address, WPARAM character)
{
    std::string& field = address->fields[address->field];
    if (character >= '0' && character <= '9') {
        if (field.size() >= 3) {
            if (address->field == 3) {
                return false;
            }
            MoveTo(address, address->field + 1);
            return Char(address, character);
        }
        field += static_cast<char>(character);
        // After three digits the next field takes over by itself.
        if (field.size() == 3 && address->field < 3) {
            MoveTo(address, address->field + 1);
        } else if (field.size() == 3) {
            Settle(address, 3);
        }
        return true;
    }
    if (character == '.') {
        // A dot moves on from a field that has digits; in an empty field (such as one just entered
        // after three digits) it is ignored.
        if (field.empty() || address->field == 3) {
            return false;
        }
        MoveTo(address, address->field + 1);
        return true;
    }
    if (character == VK_BACK) {
        if (!field.empty()) {
            field.pop_back();
        } else if (address->field > 0) {
            MoveTo(address, address->field - 1);
        }
        return true;
    }
    return false;
}

bool Key(Window* address, WPARAM key)
{
    switch (key) {
    case VK_BACK:
        return Char(address, VK_BACK);
    case VK_LEFT:
        MoveTo(address, address->field - 1);
        return true;
    case VK_RIGHT:
        MoveTo(address, address->field + 1);
        return true;
    case VK_HOME:
        MoveTo(address, 0);
        return true;
    case VK_END:
        MoveTo(address, 3);
        return true;
    case VK_DELETE:
        address->fields[address->field].clear();
        return true;
    default:
        return false;
    }
}

void SetFromText(Window* address, const char* text)
{
    for (auto& field : address->fields) {
        field.clear();
    }
    std::string value = text != nullptr ? text : "";
    int index = 0;
    for (char c : value) {
        if (c == '.') {
            if (++index > 3) {
                break;
            }
        } else if (c >= '0' && c <= '9' && address->fields[index].size() < 3) {
            address->fields[index] += c;
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (!address->fields[i].empty()) {
            address->fields[i] = std::to_string(FieldValue(address->fields[i]));
        }
    }
}

}  // namespace

LRESULT IpAddressProcedure(Window* address, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    {
        ModelGuard lock(ModelLock());
        switch (message) {
        case WM_SETTEXT:
            SetFromText(address, reinterpret_cast<const char*>(lParam));
            result = TRUE;
            break;
        case WM_GETTEXT:
            return CopyTextOut(IpAddressText(address), wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(IpAddressText(address).size());
        case IPM_CLEARADDRESS:
            SetFromText(address, "");
            break;
        case IPM_SETADDRESS: {
            auto value = static_cast<DWORD>(lParam);
            for (int i = 0; i < 4; ++i) {
                address->fields[i] = std::to_string((value >> (24 - 8 * i)) & 0xFF);
            }
            break;
        }
        case IPM_GETADDRESS: {
            DWORD value = 0;
            int filled = 0;
            for (int i = 0; i < 4; ++i) {
                value = (value << 8) | static_cast<DWORD>(FieldValue(address->fields[i]));
                filled += address->fields[i].empty() ? 0 : 1;
            }
            if (auto* out = reinterpret_cast<DWORD*>(lParam)) {
                *out = value;
            }
            return filled;
        }
        case IPM_ISBLANK:
            return std::all_of(std::begin(address->fields), std::end(address->fields),
                               [](const std::string& f) { return f.empty(); })
                       ? TRUE
                       : FALSE;
        case IPM_SETFOCUS:
            SetDialogFocusLocked(address->parent, address, FocusReason::Program);
            MoveTo(address, static_cast<int>(wParam));
            break;
        case WM_CHAR:
            if (!Char(address, wParam)) {
                return 0;
            }
            break;
        case WM_KEYDOWN:
            if (!Key(address, wParam)) {
                return 0;
            }
            break;
        case WM_LBUTTONDOWN: {
            if (!ClickFocusLocked(address)) {
                return 0;
            }
            // The click picks the field under it: four fields side by side.
            int width = std::max(4, static_cast<int>(address->rect.right - address->rect.left));
            int x = std::max<int>(static_cast<short>(LOWORD(lParam)), 0);
            MoveTo(address, x * 4 / width);
            break;
        }
        default:
            return 0;
        }
    }
    ModelChanged();
    return result;
}
