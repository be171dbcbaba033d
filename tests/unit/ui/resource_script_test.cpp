// The resource script: the templates' common frame and control kinds, the template pairs, the icons,
// and every fixed text fully visible in its control in a terminal of 100 x 32 cells.
#include "ui/resource_script.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window_model.h"
#include "tests/unit/ui/dialog_harness.h"
#include "tests/unit/ui/text_lines.h"
#include "tftp/listener.h"
#include "ui/dialogs.h"
#include "ui/resource_ids.h"

namespace {

using namespace ui_test;

constexpr int TemplateIds[] = {139, 101, 305, 103, 304, 104, 105, 114, 110, 111};

const DialogTemplate& Template(int id)
{
    SetResourceScript(&TeloqResourceScript);
    const DialogTemplate* found = FindDialogTemplate(static_cast<WORD>(id));
    EXPECT_NE(found, nullptr) << id;
    static const DialogTemplate empty{};
    return found != nullptr ? *found : empty;
}

TEST(ResourceScript, EveryTemplateHasTheCommonFrame)
{
    const DWORD frame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    const std::set<int> placedAt200 = {101, 103, 104, 105};
    EXPECT_EQ(TeloqResourceScript.dialogCount, 10);
    for (int id : TemplateIds) {
        SCOPED_TRACE(id);
        const DialogTemplate& t = Template(id);
        EXPECT_EQ(t.style, frame) << "hidden until shown, not self-centring";
        EXPECT_EQ(t.exStyle, 0u);
        EXPECT_EQ(t.language, 1033);
        EXPECT_EQ(t.pointSize, 8);
        EXPECT_STREQ(t.faceName, "MS Sans Serif");
        int position = placedAt200.count(id) ? 200 : 0;
        EXPECT_EQ(t.x, position);
        EXPECT_EQ(t.y, position);
        for (int i = 0; i < t.itemCount; ++i)
            EXPECT_EQ(t.items[i].style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE) << "control " << i;
    }
}

// Every control is one of the kinds the dialogs use; only dialog 139's text box lacks its tab stop.
TEST(ResourceScript, EveryControlIsOneOfTheKnownKinds)
{
    struct Kind {
        const char* className;
        DWORD style;  // besides WS_CHILD and WS_VISIBLE
        bool hasId;
    };
    const Kind kinds[] = {
        {"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
        {"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, true},
        {"EDIT", ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, true},
        {"EDIT", ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, true},
        {"EDIT", ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, true},
        {"EDIT", ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | ES_CENTER, true},
        {"EDIT", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, true},
        {"EDIT", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | ES_PASSWORD, true},
        {"STATIC", SS_LEFT | WS_GROUP, false},
        {"STATIC", SS_RIGHT | WS_GROUP, false},
        {"STATIC", SS_CENTER | WS_GROUP, false},
        {"STATIC", SS_ICON, false},
        {"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, true},
        {"SysIPAddress32", WS_TABSTOP, true},
        {"msctls_progress32", WS_BORDER, true},
    };
    int withoutTabStop = 0;
    for (int id : TemplateIds) {
        const DialogTemplate& t = Template(id);
        for (int i = 0; i < t.itemCount; ++i) {
            const DialogItemTemplate& item = t.items[i];
            SCOPED_TRACE(std::to_string(id) + " control " + std::to_string(item.id));
            DWORD style = item.style & ~(WS_CHILD | WS_VISIBLE);
            if (id == IDD_WARNING && item.id == IDC_WARNING_TEXT) {
                EXPECT_EQ(style & WS_TABSTOP, 0u);
                style |= WS_TABSTOP;
                ++withoutTabStop;
            }
            bool known = false;
            for (const Kind& kind : kinds) {
                if (std::string(item.className) != kind.className || style != kind.style) continue;
                known = true;
                // Labels and the icon have no id; the Waiting dialog's text label is the one filled in.
                bool idExpected = kind.hasId || (id == IDD_WAITING && item.id == IDC_WAITING_TEXT);
                EXPECT_EQ(item.id != 0xFFFF, idExpected);
            }
            EXPECT_TRUE(known) << item.className << " style " << std::hex << item.style;
            if (style == SS_ICON) {
                EXPECT_TRUE(std::string(item.text) == "#106" || std::string(item.text) == "#286");
            }
        }
    }
    EXPECT_EQ(withoutTabStop, 1);
}

bool SameItem(const DialogItemTemplate& a, const DialogItemTemplate& b)
{
    return a.id == b.id && std::string(a.className) == b.className && std::string(a.text) == b.text &&
           a.style == b.style && a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy;
}

TEST(ResourceScript, TheFamiliesAddressDialogsDifferOnlyInSizeCaptionAndIcon)
{
    const DialogTemplate& adapter = Template(IDD_ADDRESS_ADAPTER);
    const DialogTemplate& phone = Template(IDD_ADDRESS_PHONE);
    EXPECT_EQ(adapter.cx, 165);
    EXPECT_EQ(adapter.cy, 181);
    EXPECT_EQ(phone.cx, 164);
    EXPECT_EQ(phone.cy, 178);
    EXPECT_STRNE(adapter.caption, phone.caption);
    ASSERT_EQ(adapter.itemCount, 9);
    ASSERT_EQ(phone.itemCount, adapter.itemCount);
    for (int i = 0; i < adapter.itemCount; ++i) {
        DialogItemTemplate a = adapter.items[i];
        DialogItemTemplate p = phone.items[i];
        if ((a.style & 0xF) == SS_ICON && std::string(a.className) == "STATIC") {
            EXPECT_STREQ(a.text, "#106");
            EXPECT_STREQ(p.text, "#286");
            a.text = p.text;
        }
        EXPECT_TRUE(SameItem(a, p)) << "control " << i;
    }
}

TEST(ResourceScript, TheConfirmDialogsHoldTheSameControlsWithATallerNoticeForTwoStages)
{
    const DialogTemplate& single = Template(IDD_CONFIRM);
    const DialogTemplate& twoStage = Template(IDD_CONFIRM_TWO_STAGE);
    ASSERT_EQ(single.itemCount, 13);
    ASSERT_EQ(twoStage.itemCount, single.itemCount);
    for (int i = 0; i < single.itemCount; ++i) {
        const DialogItemTemplate& a = single.items[i];
        const DialogItemTemplate& b = twoStage.items[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_STREQ(a.className, b.className);
        EXPECT_STREQ(a.text, b.text);
        EXPECT_EQ(a.style, b.style);
        if (a.id == IDC_NOTICE) {
            EXPECT_EQ(a.cy, 37);
            EXPECT_EQ(b.cy, 77);
        }
    }
}

// A pixel's palette index, and whether the mask makes it transparent.
int PixelAt(const IconTemplate& icon, int x, int y)
{
    BYTE pair = icon.pixels[y * icon.width / 2 + x / 2];
    return x % 2 == 0 ? pair >> 4 : pair & 0xF;
}

bool Transparent(const IconTemplate& icon, int x, int y)
{
    return (icon.mask[y * icon.width / 8 + x / 8] & (0x80 >> (x % 8))) != 0;
}

TEST(ResourceScript, BothIconsHoldTheSameSixteenColourPictureWithAMask)
{
    SetResourceScript(&TeloqResourceScript);
    const IconTemplate* adapter = FindIconTemplate(IDI_ADAPTER);
    const IconTemplate* phone = FindIconTemplate(IDI_PHONE);
    ASSERT_NE(adapter, nullptr);
    ASSERT_NE(phone, nullptr);
    for (const IconTemplate* icon : {adapter, phone}) {
        EXPECT_EQ(icon->width, 32);
        EXPECT_EQ(icon->height, 32);
        EXPECT_EQ(icon->bitsPerPixel, 4);
        EXPECT_EQ(icon->language, 1033);
    }
    std::set<int> colours;
    int opaque = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            EXPECT_EQ(PixelAt(*adapter, x, y), PixelAt(*phone, x, y));
            EXPECT_EQ(Transparent(*adapter, x, y), Transparent(*phone, x, y));
            if (Transparent(*adapter, x, y)) {
                EXPECT_EQ(PixelAt(*adapter, x, y), 0) << "a transparent pixel is black under its mask bit";
            } else {
                ++opaque;
                colours.insert(PixelAt(*adapter, x, y));
            }
        }
    }
    // The corners show through; the body is solid; outline, body, display and keys have their colours.
    EXPECT_TRUE(Transparent(*adapter, 0, 0) && Transparent(*adapter, 31, 0) && Transparent(*adapter, 0, 31) &&
                Transparent(*adapter, 31, 31));
    EXPECT_FALSE(Transparent(*adapter, 16, 16));
    EXPECT_GT(opaque, 32 * 32 / 2);
    EXPECT_GE(colours.size(), 5u);
}

// ---- Every fixed text fully visible at 100 x 32 ----

// Lines of a static's text, its words wrapped at the width; CR LF starts a new line.
std::vector<std::string> WrapWords(const std::string& text, int width)
{
    std::vector<std::string> lines;
    for (const std::string& paragraph : ui_test::SplitCrLf(text)) {
        std::istringstream words(paragraph);
        std::string word, line;
        bool any = false;
        while (words >> word) {
            any = true;
            if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
                lines.push_back(line);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        if (any || paragraph.empty()) lines.push_back(line);
    }
    return lines;
}

struct Control {
    std::string className;
    std::string text;
    int id;
    DWORD style;
    RECT rect;  // screen cells
};

std::vector<Control> Controls(HWND dialog)
{
    std::vector<Control> controls;
    std::vector<Window*> children;
    {
        ModelGuard guard(ModelLock());
        for (Window* child : dialog->children)
            controls.push_back({child->className, child->text, child->id, child->style, RECT{}});
        children = dialog->children;
    }
    for (std::size_t i = 0; i < children.size(); ++i) controls[i].rect = headless::WindowRect(children[i]);
    return controls;
}

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Checks the open dialog at the current screen size: on the screen, its controls inside it, and
// each text whole in its control.
void ExpectEverythingVisible(HWND dialog, int templateId)
{
    SCOPED_TRACE(templateId);
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const RECT frame = headless::WindowRect(dialog);
    EXPECT_TRUE(Inside(frame, screen)) << frame.left << "," << frame.top << " " << frame.right << "," << frame.bottom;
    // The caption shares its row with the close box.
    EXPECT_LE(static_cast<long>(headless::Caption(dialog).size()) + 4, frame.right - frame.left) << headless::Caption(dialog);
    const std::vector<Control> controls = Controls(dialog);
    EXPECT_EQ(static_cast<int>(controls.size()), Template(templateId).itemCount);
    for (const Control& c : controls) {
        SCOPED_TRACE(c.className + " " + std::to_string(c.id) + " \"" + c.text + "\"");
        const int width = c.rect.right - c.rect.left;
        const int height = c.rect.bottom - c.rect.top;
        if (c.className == "COMBOBOX") {
            // The dropped list may reach below the dialog; the closed field is what must show.
            EXPECT_TRUE(Inside(RECT{c.rect.left, c.rect.top, c.rect.right, c.rect.top + 1}, frame));
            for (const std::string& item : headless::ComboItems(dialog, c.id))
                EXPECT_LE(static_cast<int>(item.size()) + 2, width) << item;
            continue;
        }
        EXPECT_TRUE(Inside(c.rect, frame));
        EXPECT_GE(height, 1);
        if (c.className == "BUTTON") {
            EXPECT_LE(static_cast<int>(c.text.size()) + 2, width);
        } else if (c.className == "EDIT" && (c.style & ES_MULTILINE)) {
            std::vector<std::string> lines = ui_test::SplitCrLf(c.text);
            if (lines.size() > 1 && lines.back().empty()) lines.pop_back();  // a final CR LF shows nothing
            EXPECT_LE(static_cast<int>(lines.size()), height);
            for (const std::string& line : lines) EXPECT_LE(static_cast<int>(line.size()), width) << line;
        } else if (c.className == "EDIT" && !(c.style & WS_BORDER)) {
            EXPECT_LE(static_cast<int>(c.text.size()), width);
        } else if (c.className == "STATIC" && (c.style & 0xF) != SS_ICON) {
            const std::vector<std::string> lines = WrapWords(c.text, width);
            EXPECT_LE(static_cast<int>(lines.size()), height);
            for (const std::string& line : lines) EXPECT_LE(static_cast<int>(line.size()), width) << line;
        }
    }
}

class TerminalFit : public DialogTest {};

TEST_F(TerminalFit, EveryFixedTextIsWholeInItsControlAt100By32)
{
    struct Case {
        int templateId;
        DLGPROC procedure;
        int stage;
        enum ProductFamily family;
    };
    const Case modal[] = {
        {IDD_WARNING, WarningDialogProc, 1, ProductFamily::adapter},
        {IDD_ADDRESS_ADAPTER, AddressDialogProc, 1, ProductFamily::adapter},
        {IDD_ADDRESS_PHONE, AddressDialogProc, 1, ProductFamily::phone},
        {IDD_CONFIRM, ConfirmDialogProc, 1, ProductFamily::adapter},
        {IDD_CONFIRM_TWO_STAGE, ConfirmDialogProc, 0, ProductFamily::adapter},
        {IDD_PASSWORD, PasswordDialogProc, 1, ProductFamily::adapter},
        {IDD_SUCCESS, SuccessDialogProc, 1, ProductFamily::adapter},
    };
    for (const Case& c : modal) {
        stageIsTarget = c.stage;
        ProductFamily = c.family;
        RunModal(c.templateId, c.procedure, [&](HWND dialog) {
            ExpectEverythingVisible(dialog, c.templateId);
            headless::CloseBox(dialog);
        });
    }

    // The modeless dialogs, filled as their creators fill them.
    const Case modeless[] = {
        {IDD_CONNECTING, ConnectingDialogProc, 1, ProductFamily::adapter},
        {IDD_WAITING, ProgressDialogProc, 1, ProductFamily::adapter},
        {IDD_UPLOADING, ProgressDialogProc, 1, ProductFamily::adapter},
    };
    for (const Case& c : modeless) {
        HWND dialog = CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(c.templateId), nullptr, c.procedure, 0);
        ASSERT_NE(dialog, nullptr);
        if (c.templateId == IDD_WAITING) SetDlgItemTextA(dialog, IDC_WAITING_TEXT, WaitingText);
        if (c.templateId == IDD_UPLOADING)
            SetWindowTextA(dialog, "Uploading Transition Firmware to Teloq@10.1.0.123 1048576/1048576 Bytes");
        ShowWindow(dialog, SW_SHOWNORMAL);
        ExpectEverythingVisible(dialog, c.templateId);
        DestroyWindow(dialog);
    }
}

}  // namespace
