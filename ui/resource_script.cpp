// The resource script: the ten dialog templates (positions and sizes in dialog units) and the icons.
#include "ui/resource_script.h"

#include <array>
#include <iterator>

#include "platform/window.h"
#include "ui/resource_ids.h"

namespace {

// Every control is a visible child; the kinds below add their own styles.
constexpr DWORD Child = WS_CHILD | WS_VISIBLE;

constexpr DialogItemTemplate DefPushButton(LPCSTR text, WORD id, short x, short y, short cx, short cy)
{
    return {id, "BUTTON", text, Child | BS_DEFPUSHBUTTON | WS_TABSTOP, x, y, cx, cy};
}

constexpr DialogItemTemplate PushButton(LPCSTR text, WORD id, short x, short y, short cx, short cy)
{
    return {id, "BUTTON", text, Child | BS_PUSHBUTTON | WS_TABSTOP, x, y, cx, cy};
}

// Multi-line and read-only; with ES_AUTOHSCROLL its lines break only at CR LF. No border.
constexpr DialogItemTemplate TextBox(WORD id, short x, short y, short cx, short cy)
{
    return {id, "EDIT", "", Child | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, x, y, cx, cy};
}

constexpr DialogItemTemplate ReadOnlyLine(WORD id, short x, short y, short cx, short cy)
{
    return {id, "EDIT", "", Child | ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, x, y, cx, cy};
}

constexpr DialogItemTemplate ValueField(WORD id, short x, short y, short cx, short cy)
{
    return {id, "EDIT", "", Child | ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, x, y, cx, cy};
}

constexpr DialogItemTemplate CentredValueField(WORD id, short x, short y, short cx, short cy)
{
    DialogItemTemplate item = ValueField(id, x, y, cx, cy);
    item.style |= ES_CENTER;
    return item;
}

constexpr DialogItemTemplate EntryField(WORD id, short x, short y, short cx, short cy)
{
    return {id, "EDIT", "", Child | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, x, y, cx, cy};
}

constexpr DialogItemTemplate PasswordField(WORD id, short x, short y, short cx, short cy)
{
    DialogItemTemplate item = EntryField(id, x, y, cx, cy);
    item.style |= ES_PASSWORD;
    return item;
}

constexpr DialogItemTemplate Label(DWORD alignment, LPCSTR text, WORD id, short x, short y, short cx, short cy)
{
    return {id, "STATIC", text, Child | alignment | WS_GROUP, x, y, cx, cy};
}

constexpr DialogItemTemplate LeftLabel(LPCSTR text, WORD id, short x, short y, short cx, short cy)
{
    return Label(SS_LEFT, text, id, x, y, cx, cy);
}

constexpr DialogItemTemplate RightLabel(LPCSTR text, WORD id, short x, short y, short cx, short cy)
{
    return Label(SS_RIGHT, text, id, x, y, cx, cy);
}

constexpr DialogItemTemplate CentredLabel(LPCSTR text, WORD id, short x, short y, short cx, short cy)
{
    return Label(SS_CENTER, text, id, x, y, cx, cy);
}

// A resource named by its id in text form: IconName(IDI_ADAPTER) is "#106".
#define ResourceNameText(id) "#" #id
#define IconName(id) ResourceNameText(id)

// The text names the group icon, "#106".
constexpr DialogItemTemplate Icon(LPCSTR icon, WORD id, short x, short y, short cx, short cy)
{
    return {id, "STATIC", icon, Child | SS_ICON, x, y, cx, cy};
}

// Not sorted: items stay in the order they are added. The height includes the opened list.
constexpr DialogItemTemplate DropDownList(WORD id, short x, short y, short cx, short cy)
{
    return {id, "COMBOBOX", "", Child | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, x, y, cx, cy};
}

constexpr DialogItemTemplate IpAddressControl(LPCSTR text, WORD id, short x, short y, short cx, short cy)
{
    return {id, WC_IPADDRESSA, text, Child | WS_TABSTOP, x, y, cx, cy};
}

// Neither smooth nor vertical.
constexpr DialogItemTemplate ProgressBar(LPCSTR text, WORD id, short x, short y, short cx, short cy)
{
    return {id, PROGRESS_CLASSA, text, Child | WS_BORDER, x, y, cx, cy};
}

constexpr DialogItemTemplate WithoutTabStop(DialogItemTemplate item)
{
    item.style &= ~WS_TABSTOP;
    return item;
}

// The same controls with the icon control (the one whose text names a group icon) showing another icon.
template <std::size_t N>
constexpr std::array<DialogItemTemplate, N> WithIcon(std::array<DialogItemTemplate, N> items, LPCSTR icon)
{
    for (DialogItemTemplate& item : items)
        if (item.text[0] == '#') item.text = icon;
    return items;
}

// The common frame: hidden until shown, not self-centring, 8 pt "MS Sans Serif".
constexpr DWORD DialogFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

template <std::size_t N>
constexpr DialogTemplate Dialog(WORD id, short x, short y, short cx, short cy, LPCSTR caption,
                                const std::array<DialogItemTemplate, N>& items)
{
    return {id,           RESOURCE_LANGUAGE,  DialogFrame, 0, x, y, cx, cy, caption, 8, "MS Sans Serif",
            items.data(), static_cast<int>(N)};
}

// The maker's web address under the success notice; it fits the label's 53 x 8 units.
constexpr char MakerWebAddress[] = "www.teloq.com";

constexpr std::array WarningItems = {
    PushButton("Continue", IDOK, 41, 116, 50, 14),
    DefPushButton("Cancel", IDCANCEL, 109, 116, 50, 14),
    WithoutTabStop(TextBox(IDC_WARNING_TEXT, 12, 13, 189, 95)),
};

constexpr std::array AdapterAddressItems = {
    DefPushButton("OK", IDOK, 26, 126, 50, 14),
    PushButton("Cancel", IDCANCEL, 86, 126, 50, 14),
    TextBox(IDC_NOTICE, 13, 6, 139, 16),
    TextBox(IDC_HELP_TEXT, 13, 42, 148, 56),
    ReadOnlyLine(IDC_IMAGE_VERSION, 37, 28, 89, 14),
    DropDownList(IDC_LOCAL_ADDRESS_LIST, 63, 153, 79, 80),
    LeftLabel("Your IP Address", IDC_STATIC, 9, 156, 52, 8),
    Icon(IconName(IDI_ADAPTER), IDC_STATIC, 119, 18, 20, 20),
    IpAddressControl("IPAddress1", IDC_ADDRESS, 26, 103, 109, 15),
};

// Dialog 305 holds the controls of dialog 101; only its icon control shows the phone icon.
constexpr std::array PhoneAddressItems = WithIcon(AdapterAddressItems, IconName(IDI_PHONE));

constexpr std::array ConfirmItems = {
    DefPushButton("Upgrade", IDOK, 33, 143, 50, 14),
    PushButton("Cancel", IDCANCEL, 87, 143, 50, 14),
    ValueField(IDC_SERIAL_NUMBER, 82, 49, 67, 14),
    ValueField(IDC_MAC_ADDRESS, 82, 66, 67, 14),
    ValueField(IDC_SOFTWARE_VERSION, 82, 84, 67, 14),
    ValueField(IDC_HARDWARE_VERSION, 82, 100, 67, 14),
    ValueField(IDC_PRODUCT_NAME, 82, 118, 67, 14),
    RightLabel("Serial Number", IDC_STATIC, 4, 52, 72, 8),
    RightLabel("MAC Address", IDC_STATIC, 4, 70, 72, 8),
    RightLabel("Software Version", IDC_STATIC, 4, 87, 72, 8),
    RightLabel("Hardware Version", IDC_STATIC, 4, 103, 72, 8),
    RightLabel("Product Name", IDC_STATIC, 4, 121, 72, 8),
    TextBox(IDC_NOTICE, 12, 6, 142, 37),
};

constexpr std::array TwoStageConfirmItems = {
    DefPushButton("Upgrade", IDOK, 42, 179, 50, 14),
    PushButton("Cancel", IDCANCEL, 96, 179, 50, 14),
    ValueField(IDC_SERIAL_NUMBER, 92, 86, 67, 14),
    ValueField(IDC_MAC_ADDRESS, 92, 103, 67, 14),
    ValueField(IDC_SOFTWARE_VERSION, 92, 121, 67, 14),
    ValueField(IDC_HARDWARE_VERSION, 92, 137, 67, 14),
    ValueField(IDC_PRODUCT_NAME, 92, 154, 67, 14),
    RightLabel("Serial Number", IDC_STATIC, 14, 89, 72, 8),
    RightLabel("MAC Address", IDC_STATIC, 14, 106, 72, 8),
    RightLabel("Software Version", IDC_STATIC, 14, 124, 72, 8),
    RightLabel("Hardware Version", IDC_STATIC, 14, 140, 72, 8),
    RightLabel("Product Name", IDC_STATIC, 14, 158, 72, 8),
    TextBox(IDC_NOTICE, 23, 7, 142, 77),
};

constexpr std::array PasswordItems = {
    DefPushButton("OK", IDOK, 32, 210, 50, 14),     PushButton("Cancel", IDCANCEL, 104, 210, 50, 14),
    EntryField(IDC_USER_NAME, 68, 168, 85, 14),     PasswordField(IDC_PASSWORD, 68, 186, 85, 14),
    RightLabel("User", IDC_STATIC, 18, 170, 44, 8), RightLabel("Password", IDC_STATIC, 18, 191, 44, 8),
    TextBox(IDC_NOTICE, 15, 9, 165, 152),
};

constexpr std::array ConnectingItems = {
    PushButton("Cancel", IDCANCEL, 65, 34, 50, 14),
    ProgressBar("Progress1", IDC_PROGRESS, 22, 10, 141, 14),
};

constexpr std::array WaitingItems = {
    PushButton("Cancel", IDCANCEL, 108, 115, 50, 14),
    ProgressBar("Progress1", IDC_PROGRESS, 38, 95, 191, 14),
    LeftLabel("", IDC_WAITING_TEXT, 15, 9, 244, 79),
};

constexpr std::array UploadingItems = {
    PushButton("Cancel", IDCANCEL, 126, 52, 50, 14),
    ProgressBar("Progress1", IDC_PROGRESS, 31, 36, 242, 8),
    CentredLabel("Please do not unplug the power of your Teloq until the Status Light stops blinking", IDC_STATIC, 86,
                 12, 137, 22),
};

constexpr std::array SuccessItems = {
    DefPushButton("OK", IDOK, 59, 94, 50, 14),
    CentredValueField(IDC_SOFTWARE_VERSION, 15, 69, 136, 14),
    TextBox(IDC_NOTICE, 29, 9, 111, 33),
    LeftLabel(MakerWebAddress, IDC_STATIC, 82, 50, 53, 8),
};

constexpr DialogTemplate Dialogs[] = {
    Dialog(IDD_WARNING, 0, 0, 204, 143, "Teloq-2250 Firmware Upgrade", WarningItems),
    Dialog(IDD_ADDRESS_ADAPTER, 200, 200, 165, 181, "Enter Teloq IP Address", AdapterAddressItems),
    Dialog(IDD_ADDRESS_PHONE, 0, 0, 164, 178, "Dialog", PhoneAddressItems),
    Dialog(IDD_CONFIRM, 200, 200, 172, 166, "Confirm Upgrade", ConfirmItems),
    Dialog(IDD_CONFIRM_TWO_STAGE, 0, 0, 186, 198, "Confirm Upgrade", TwoStageConfirmItems),
    Dialog(IDD_PASSWORD, 200, 200, 191, 236, "Enter Password Information", PasswordItems),
    Dialog(IDD_CONNECTING, 200, 200, 186, 55, "Connecting with Teloq", ConnectingItems),
    Dialog(IDD_WAITING, 0, 0, 270, 141, "Waiting For Firmware Download Request From Teloq", WaitingItems),
    Dialog(IDD_UPLOADING, 0, 0, 303, 77, "Uploading Firmware To Teloq", UploadingItems),
    Dialog(IDD_SUCCESS, 0, 0, 171, 126, "Teloq Upgrade Successful!", SuccessItems),
};

}  // namespace

const ResourceScript TeloqResourceScript = {
    Dialogs,
    static_cast<int>(std::size(Dialogs)),
    TeloqIcons,
    static_cast<int>(std::size(TeloqIcons)),
};
