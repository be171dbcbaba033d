// Every fixed text of every dialog fits its control at the desktop's default font: the real GTK 4
// windows on a virtual screen (run under desktop_session.sh), measured by the GTK thread, each dialog
// filled by its own procedure with the values of the sample run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "backends/desktop/start.h"
#include "backends/desktop/testing.h"
#include "platform/platform.h"
#include "tftp/listener.h"
#include "tools/sample_run/sample_run.h"
#include "ui/dialogs.h"
#include "ui/resource_ids.h"
#include "ui/resource_script.h"

namespace {

struct Case {
    int templateId;
    DLGPROC procedure;
    const char* what;
};

const Case cases[] = {
    {IDD_WARNING, WarningDialogProc, "warning"},
    {IDD_ADDRESS_ADAPTER, AddressDialogProc, "address, adapter family"},
    {IDD_ADDRESS_PHONE, AddressDialogProc, "address, phone family"},
    {IDD_CONFIRM, ConfirmDialogProc, "confirm"},
    {IDD_CONFIRM_TWO_STAGE, ConfirmDialogProc, "confirm, two stages"},
    {IDD_PASSWORD, PasswordDialogProc, "password"},
    {IDD_CONNECTING, ConnectingDialogProc, "Connecting"},
    {IDD_WAITING, ProgressDialogProc, "Waiting"},
    {IDD_UPLOADING, ProgressDialogProc, "Uploading"},
    {IDD_SUCCESS, SuccessDialogProc, "success"},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.what;
}

// The desktop backend, started once for the process.
void StartDesktop()
{
    static Backend* desktop = nullptr;
    if (desktop == nullptr) {
        SetResourceScript(&TeloqResourceScript);
        desktop = StartDesktopBackend();
        if (desktop == nullptr) {
            // A failure, not a skip: an assertion here would only skip the suite.
            std::fprintf(stderr, "no display: run under desktop_session.sh\n");
            std::exit(1);
        }
        SelectBackend(desktop);
    }
}

// The dialog shown with the texts a run gives it: the Waiting text, the longest Uploading caption.
HWND Open(const Case& c)
{
    HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(c.templateId), nullptr, c.procedure, 0);
    if (dialog == nullptr) {
        return nullptr;
    }
    if (c.templateId == IDD_WAITING) {
        SetDlgItemTextA(dialog, IDC_WAITING_TEXT, WaitingText);
    }
    if (c.templateId == IDD_UPLOADING) {
        SetWindowTextA(dialog, "Uploading Target Firmware to Teloq@127.0.0.2 126976/753558 Bytes");
    }
    ShowWindow(dialog, SW_SHOWNORMAL);
    return dialog;
}

class DesktopTextFit : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { StartDesktop(); }

    void SetUp() override
    {
        SampleRun run;
        run.family = GetParam().templateId == IDD_ADDRESS_PHONE ? ProductFamily::phone : ProductFamily::adapter;
        run.twoStage = GetParam().templateId == IDD_CONFIRM_TWO_STAGE;
        FillSampleRun(run);
    }
};

TEST_P(DesktopTextFit, EveryTextFitsItsControl)
{
    const Case& c = GetParam();
    HWND dialog = Open(c);
    ASSERT_NE(dialog, nullptr);
    for (const TextOverflow& overflow : DesktopTextOverflows(dialog)) {
        ADD_FAILURE() << c.what << ": control " << overflow.controlId << " is " << overflow.width << " x "
                      << overflow.height << " pixels, its text needs " << overflow.neededWidth << " x "
                      << overflow.neededHeight << ":\n"
                      << overflow.text;
    }
    DestroyWindow(dialog);
}

// The window is its template's size: neither its labels nor its caption make it larger.
TEST_P(DesktopTextFit, TheWindowIsItsTemplatesSize)
{
    const Case& c = GetParam();
    HWND dialog = Open(c);
    ASSERT_NE(dialog, nullptr);
    DesktopWindowSize size{};
    for (int i = 0; i < 500 && size.contentHeight == 0; ++i) {
        size = MeasureDesktopWindow(dialog);
        if (size.contentHeight == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_GT(size.templateWidth, 0) << c.what;
    EXPECT_EQ(size.contentWidth, size.templateWidth) << c.what;
    EXPECT_EQ(size.contentHeight, size.templateHeight) << c.what;
    EXPECT_EQ(size.width, size.templateWidth) << c.what << ": the caption widens the window";
    DestroyWindow(dialog);
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, DesktopTextFit, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "Dialog" + std::to_string(info.param.templateId);
                         });

// The measure can fail: a text longer than its control is reported with the room it needs.
TEST(DesktopTextFitCheck, ReportsATextTooLongForItsControl)
{
    StartDesktop();
    HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_SUCCESS), nullptr, SuccessDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOWNORMAL);
    SetDlgItemTextA(dialog, IDOK, "A button text far too long for its button");
    auto overflows = DesktopTextOverflows(dialog);
    ASSERT_EQ(overflows.size(), 1u);
    EXPECT_EQ(overflows[0].controlId, IDOK);
    EXPECT_GT(overflows[0].neededWidth, overflows[0].width);
    DestroyWindow(dialog);
}

}  // namespace

// The GTK thread runs until the process ends: ended at once, as the tool ends, without running the
// static destructors under it.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    _exit(result);
}
