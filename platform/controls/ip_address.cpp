// The IP address control: four fields of up to three digits, typed into one after the other.
#include <algorithm>
#include <string>

#include "platform/controls/address_field.h"
#include "platform/window_model.h"

namespace {

// A field's value as the control reports it: a value set from text above 255 reads 255.
int FieldValue(const std::string& field)
{
    return std::min(AddressFieldValue(field), addressFieldMaximum);
}

void MoveTo(Window* address, int index)
{
    address->field = std::clamp(index, 0, 3);
}

// A typed character. A digit that would take the field above 255 is refused: the field keeps its
// digits and the focus, and refused receives the digits for the message.
bool Char(Window* address, WPARAM character, std::string* refused)
{
    std::string& field = address->fields[address->field];
    if (character >= '0' && character <= '9') {
        if (field.size() >= 3) {
            if (address->field == 3) {
                return false;
            }
            MoveTo(address, address->field + 1);
            return Char(address, character, refused);
        }
        std::string typed = field + static_cast<char>(character);
        if (!AddressFieldAccepts(typed)) {
            *refused = typed;
            return false;
        }
        field = typed;
        // After three digits the next field takes over by itself.
        if (field.size() == 3 && address->field < 3) {
            MoveTo(address, address->field + 1);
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
    std::string unused;
    switch (key) {
    case VK_BACK:
        return Char(address, VK_BACK, &unused);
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
    std::string refused;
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
            if (!Char(address, wParam, &refused) && refused.empty()) {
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
    if (!refused.empty()) {
        // Told over the dialog; when the box is dismissed the field still has the focus.
        HWND dialog = nullptr;
        {
            ModelGuard lock(ModelLock());
            dialog = address->parent;
        }
        MessageBoxA(dialog, AddressFieldRefusal(refused).c_str(), addressFieldRefusalCaption, MB_OK);
    }
    return result;
}
