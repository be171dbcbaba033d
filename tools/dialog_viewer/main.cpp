// teloq-dialog-viewer ID: shows one dialog by its template id in the terminal, filled with sample values.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "launcher/start.h"
#include "platform/platform.h"
#include "platform/process_end.h"
#include "state/run.h"
#include "tftp/listener.h"
#include "tools/sample_run/sample_run.h"
#include "ui/dialogs.h"
#include "ui/message_pump.h"
#include "ui/resource_ids.h"
#include "ui/resource_script.h"

namespace {

struct ViewedDialog {
    int templateId;
    DLGPROC procedure;
    bool modeless;
    const char* what;
};

constexpr ViewedDialog ViewedDialogs[] = {
    {IDD_WARNING, WarningDialogProc, false, "warning"},
    {IDD_ADDRESS_ADAPTER, AddressDialogProc, false, "address, adapter family"},
    {IDD_ADDRESS_PHONE, AddressDialogProc, false, "address, phone family"},
    {IDD_CONFIRM, ConfirmDialogProc, false, "confirm, single stage"},
    {IDD_CONFIRM_TWO_STAGE, ConfirmDialogProc, false, "confirm, two stages"},
    {IDD_PASSWORD, PasswordDialogProc, false, "password"},
    {IDD_CONNECTING, ConnectingDialogProc, true, "Connecting"},
    {IDD_WAITING, ProgressDialogProc, true, "Waiting"},
    {IDD_UPLOADING, ProgressDialogProc, true, "Uploading"},
    {IDD_SUCCESS, SuccessDialogProc, false, "success"},
};

// Set by main before the platform starts; read by the entry point.
const ViewedDialog* Viewed = nullptr;
// Set by the entry point when a modal dialog ends; printed at the process end, after the terminal
// is restored.
INT_PTR ModalResult = -1;

// The sample run as the dialog shows it: the phone family's address dialog, the two-stage
// confirmation, and the success dialog with the device on the new version.
void FillSampleValues(int templateId)
{
    SampleRun run;
    run.family = templateId == IDD_ADDRESS_PHONE ? ProductFamily::phone : ProductFamily::adapter;
    run.twoStage = templateId == IDD_CONFIRM_TWO_STAGE;
    run.deviceVersion = templateId == IDD_SUCCESS ? "4.1.15" : "4.0.9";
    FillSampleRun(run);
    crt::srand(timeGetTime());
}

// What the creators of the modeless dialogs put into them.
void FillModeless(HWND dialog, int templateId)
{
    switch (templateId) {
    case IDD_CONNECTING:
        SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_SETPOS, 40, 0);
        break;
    case IDD_WAITING:
        SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 1000));
        SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_SETPOS, 250, 0);
        SetDlgItemTextA(dialog, IDC_WAITING_TEXT, WaitingText);
        break;
    case IDD_UPLOADING:
        SetWindowTextA(dialog, "Uploading Target Firmware to Teloq@10.1.0.123 393216/1048576 Bytes");
        SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 2048));
        SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_SETPOS, 768, 0);
        break;
    }
}

// What a modal dialog ended with, and what the address dialog stored.
void PrintOutcome()
{
    std::printf("dialog %d ended with %d\n", Viewed->templateId, static_cast<int>(ModalResult));
    if (Viewed->templateId == IDD_ADDRESS_ADAPTER || Viewed->templateId == IDD_ADDRESS_PHONE) {
        char name[128];
        GetUpgradeFileName(name, sizeof name);
        std::printf("device %s, file name %s, PC address %u.%u.%u.%u\n", DeviceAddressText, name, LocalAddress >> 24,
                    LocalAddress >> 16 & 0xff, LocalAddress >> 8 & 0xff, LocalAddress & 0xff);
    }
    std::fflush(stdout);
}

int WINAPI ViewerMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    AppInstance = instance;
    FillSampleValues(Viewed->templateId);
    if (!Viewed->modeless) {
        ModalResult = DialogBoxParamA(instance, MAKEINTRESOURCEA(Viewed->templateId), nullptr, Viewed->procedure, 0);
        // Registered after the backend's own hook, so that it prints on the restored terminal.
        AddProcessEndHook(PrintOutcome);
        return 0;
    }
    // Pumped as its creator pumps it: no dialog keyboard handling; its Cancel ends the process.
    HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(Viewed->templateId), nullptr, Viewed->procedure, 0);
    if (dialog == nullptr) return 0;
    ShowWindow(dialog, SW_SHOWNORMAL);
    FillModeless(dialog, Viewed->templateId);
    for (;;) {
        DispatchWaitingMessages(dialog);
        Sleep(1);
    }
}

// The ids the viewer knows, for --help.
std::string DialogList()
{
    std::string text = "Dialogs:\n";
    for (const ViewedDialog& viewed : ViewedDialogs) {
        char line[160];
        std::snprintf(line, sizeof line, "  %3d  %s%s\n", viewed.templateId, viewed.what,
                      viewed.modeless ? " (modeless: its Cancel or close box ends the viewer)" : "");
        text += line;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    static const std::string dialogs = DialogList();
    const ProgramInfo program = {
        "teloq-dialog-viewer",
        TELOQ_VERSION,
        "ID",
        "Shows one dialog of the tool in the terminal by its template id, filled with sample values\n"
        "(a Teloq-4400 package with firmware 4.1.15, three PC addresses, a device at 10.1.0.123),\n"
        "running the real dialog procedure. A modal dialog's result is printed when it ends.",
        dialogs.c_str(),
    };
    const std::vector<OptionEntry> options;
    CommandLine line = ParseCommandLine(argc, argv, program, options, true);
    if (line.positional.size() != 1) {
        ExitWithUsageError(program, options, line.positional.empty() ? "which dialog? (ID)" : "one ID only");
    }
    long id = 0;
    if (ParseNumber(line.positional[0], 0, 65535, &id)) {
        for (const ViewedDialog& viewed : ViewedDialogs)
            if (viewed.templateId == id) Viewed = &viewed;
    }
    if (Viewed == nullptr) {
        ExitWithUsageError(program, options, "no dialog with the id " + line.positional[0]);
    }
    char* platformArgs[] = {argv[0], nullptr};
    return PlatformMain(1, platformArgs, &TeloqResourceScript, ViewerMain);
}
