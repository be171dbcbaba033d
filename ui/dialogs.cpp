// Dialog procedures of the ten templates, and the placement every dialog applies to itself.
#include "ui/dialogs.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "state/address.h"
#include "state/device.h"
#include "state/images.h"
#include "state/run.h"
#include "ui/failure.h"
#include "ui/resource_ids.h"
#include "ui/texts.h"

namespace {

// wsprintfA writes at most 1024 characters and a NUL.
constexpr int FormatCapacity = 1025;

constexpr char ProductCaptionFormat[] = "%s Firmware Upgrade";
constexpr char ConfirmCaptionFormat[] = "Confirm Upgrade to Ver. %s";
constexpr char ConnectingCaptionFormat[] = "Connecting with Teloq@%s";
constexpr char SuccessCaptionFormat[] = "Teloq@%s Upgrade Successful!";
constexpr char LocalAddressFormat[] = "%u.%u.%u.%u";
constexpr char UpgradeFileNameFormat[] = "/teloq%x.bi%d";
constexpr char InvalidAddressText[] = "Invalid IP Address";
constexpr char InvalidAddressCaption[] = "Error";

// Entries of LocalAddressTable.
constexpr int LocalAddressCount = static_cast<int>(std::size(LocalAddressTable));

void SetCaption(HWND dialog, const char* format, const char* value)
{
    char caption[FormatCapacity];
    wsprintfA(caption, format, value);
    SetWindowTextA(dialog, caption);
}

void FocusControl(HWND dialog, int id)
{
    SetFocus(GetDlgItem(dialog, id));
}

// Runs on OK; the dialog ends with 1 when it returns true and stays open otherwise.
using AcceptAction = bool (*)(HWND dialog);

// The modal dialogs' two buttons: 1 for the confirming one, 0 for Cancel (and the close box, Esc).
INT_PTR EndOnChoice(HWND dialog, WPARAM wParam, AcceptAction accept = nullptr)
{
    switch (LOWORD(wParam)) {
    case IDOK:
        if (accept == nullptr || accept(dialog)) EndDialog(dialog, 1);
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

// The modeless dialogs' Cancel ends the whole run on the thread that pumps the dialog.
INT_PTR AbortOnCancel(HWND dialog, WPARAM wParam)
{
    if (LOWORD(wParam) != IDCANCEL) return FALSE;
    DestroyWindow(dialog);
    ReportFailureAndExit(UserAbortFailure);
}

void FillAddressList(HWND dialog)
{
    for (int i = 0; i < LocalAddressCount && LocalAddressTable[i] != 0; ++i) {
        std::uint32_t address = LocalAddressTable[i];
        char text[FormatCapacity];
        wsprintfA(text, LocalAddressFormat, static_cast<unsigned>(address >> 24),
                  static_cast<unsigned>(address >> 16 & 0xff), static_cast<unsigned>(address >> 8 & 0xff),
                  static_cast<unsigned>(address & 0xff));
        SendDlgItemMessageA(dialog, IDC_LOCAL_ADDRESS_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    SendDlgItemMessageA(dialog, IDC_LOCAL_ADDRESS_LIST, CB_SETCURSEL, 0, 0);
}

// OK in the address dialog: store the typed address, or reject it and keep the dialog open.
bool AcceptAddress(HWND dialog)
{
    GetDlgItemTextA(dialog, IDC_ADDRESS, DeviceAddressText, static_cast<int>(sizeof DeviceAddressText));
    std::uint32_t address = 0;
    ParseDottedAddress(DeviceAddressText, &address);
    DeviceAddress = address;
    if (DeviceAddress == 0) {
        MessageBoxA(dialog, InvalidAddressText, InvalidAddressCaption, MB_OK);
        FocusControl(dialog, IDC_ADDRESS);
        return false;
    }
    char name[FormatCapacity];
    wsprintfA(name, UpgradeFileNameFormat, static_cast<unsigned>(crt::rand() & 0xffff), stageIsTarget.load());
    SetUpgradeFileName(name);
    // With an empty table the list has no selection (CB_ERR): LocalAddress keeps its start-up value
    // 0, any local address.
    LRESULT selected = SendDlgItemMessageA(dialog, IDC_LOCAL_ADDRESS_LIST, CB_GETCURSEL, 0, 0);
    if (selected >= 0 && selected < LocalAddressCount) LocalAddress = LocalAddressTable[selected];
    Trace("+++ using %x\n", static_cast<unsigned>(LocalAddress));
    return true;
}

// OK in the password dialog: the credentials for the next request attempt.
bool AcceptCredentials(HWND dialog)
{
    GetDlgItemTextA(dialog, IDC_USER_NAME, DigestState.userName, CredentialLimit);
    GetDlgItemTextA(dialog, IDC_PASSWORD, DigestState.password, CredentialLimit);
    return true;
}

}  // namespace

INT_PTR CALLBACK WarningDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetCaption(dialog, ProductCaptionFormat, ProductDisplayName);
        SetDlgItemTextA(dialog, IDC_WARNING_TEXT, UpgradeWarningText);
        // Cancel is also the template's default button: Enter as the dialog opens means Cancel.
        FocusControl(dialog, IDCANCEL);
        CenterOnScreen(dialog);
        return FALSE;
    case WM_COMMAND:
        return EndOnChoice(dialog, wParam);
    }
    return FALSE;
}

INT_PTR CALLBACK AddressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        FillAddressList(dialog);
        SetCaption(dialog, ProductCaptionFormat, ProductDisplayName);
        SetDlgItemTextA(dialog, IDC_NOTICE, UpgradeIntroText);
        SetDlgItemTextA(dialog, IDC_HELP_TEXT,
                        ProductFamily == ProductFamily::phone ? PhoneAddressHelpText : AdapterAddressHelpText);
        char version[FormatCapacity];
        wsprintfA(version, ImageVersionFormat, ImageVersion(TargetImage));
        SetDlgItemTextA(dialog, IDC_IMAGE_VERSION, version);
        FocusControl(dialog, IDC_ADDRESS);
        CenterOnScreen(dialog);
        return FALSE;
    }
    case WM_COMMAND:
        return EndOnChoice(dialog, wParam, AcceptAddress);
    }
    return FALSE;
}

INT_PTR CALLBACK ConfirmDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetCaption(dialog, ConfirmCaptionFormat, ImageVersion(TargetImage));
        if (ServingTarget()) {
            SetDlgItemTextA(dialog, IDC_NOTICE, ConfirmNoticeText);
        } else {
            char notice[FormatCapacity];
            wsprintfA(notice, TwoStageNoteFormat, ConfirmNoticeText, ImageVersion(TransitionImage));
            SetDlgItemTextA(dialog, IDC_NOTICE, notice);
        }
        SetDlgItemTextA(dialog, IDC_SERIAL_NUMBER, DeviceInfo.serialNumber);
        SetDlgItemTextA(dialog, IDC_MAC_ADDRESS, DeviceInfo.macAddress);
        SetDlgItemTextA(dialog, IDC_SOFTWARE_VERSION, DeviceInfo.softwareVersion);
        SetDlgItemTextA(dialog, IDC_HARDWARE_VERSION, DeviceInfo.hardwareVersion);
        SetDlgItemTextA(dialog, IDC_PRODUCT_NAME, DeviceInfo.productName);
        CenterOnScreen(dialog);
        return TRUE;
    case WM_COMMAND:
        return EndOnChoice(dialog, wParam);
    }
    return FALSE;
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, IDC_NOTICE, PasswordNoticeText);
        SetDlgItemTextA(dialog, IDC_USER_NAME, DefaultUserName);
        SetDlgItemTextA(dialog, IDC_PASSWORD, "");
        FocusControl(dialog, IDC_PASSWORD);
        CenterOnScreen(dialog);
        return FALSE;
    case WM_COMMAND:
        return EndOnChoice(dialog, wParam, AcceptCredentials);
    }
    return FALSE;
}

INT_PTR CALLBACK ConnectingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetCaption(dialog, ConnectingCaptionFormat, DeviceAddressText);
        CenterOnScreen(dialog);
        SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        return TRUE;
    case WM_COMMAND:
        return AbortOnCancel(dialog, wParam);
    }
    return FALSE;
}

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // The creators set the texts and the bar ranges.
        CenterOnScreen(dialog);
        return TRUE;
    case WM_COMMAND:
        return AbortOnCancel(dialog, wParam);
    }
    return FALSE;
}

INT_PTR CALLBACK SuccessDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetCaption(dialog, SuccessCaptionFormat, DeviceAddressText);
        SetDlgItemTextA(dialog, IDC_NOTICE, SuccessNoticeText);
        SetDlgItemTextA(dialog, IDC_SOFTWARE_VERSION, DeviceInfo.softwareVersion);
        CenterOnScreen(dialog);
        return TRUE;
    case WM_COMMAND:
        return EndOnChoice(dialog, wParam);
    }
    return FALSE;
}

void CenterOnScreen(HWND window)
{
    RECT rect;
    if (!GetWindowRect(window, &rect)) return;
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Signed and shifted arithmetically: the halving goes towards minus infinity, and a window larger
    // than the screen gets a negative position.
    int x = (screenWidth + rect.left - rect.right) >> 1;
    int y = (screenHeight + rect.top - rect.bottom) >> 1;
    SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
}

std::string VersionOfImageVersionLine(const std::string& line)
{
    std::string prefix(ImageVersionFormat, std::strcspn(ImageVersionFormat, "%"));
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
}
