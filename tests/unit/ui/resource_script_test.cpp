// The resource script: the templates' common frame and control kinds, each template control by control,
// the template pairs, the icons, and every fixed text fully visible in its control in a terminal of
// 100 x 32 cells.
#include "ui/resource_script.h"

#include <gtest/gtest.h>

#include <iterator>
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

// The order matters: the listing test pairs entry i with block i of its expected text, and fills
// the block of 305, at index 2, from that of 101, at index 1.
constexpr int TemplateIds[] = {139, 101, 305, 103, 304, 104, 105, 114, 110, 111};

const DialogTemplate& Template(int id)
{
    // Installed on each call, so a test needs no fixture and does not depend on another test
    // having run first.
    SetResourceScript(&TeloqResourceScript);
    const DialogTemplate* found = FindDialogTemplate(static_cast<WORD>(id));
    EXPECT_NE(found, nullptr) << id;
    // The result is a reference, so the fallback must outlive the call. Being zeroed, it has no
    // controls and a null caption: loops over its items do nothing, and a missing template shows
    // up as failed checks instead of a null dereference.
    static const DialogTemplate empty{};
    return found != nullptr ? *found : empty;
}

TEST(ResourceScript, EveryTemplateHasTheCommonFrame)
{
    const DWORD frame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    // These four templates are stored at 200, 200 and the others at 0, 0.
    const std::set<int> placedAt200 = {101, 103, 104, 105};
    EXPECT_EQ(TeloqResourceScript.dialogCount, 10);
    for (int id : TemplateIds) {
        SCOPED_TRACE(id);
        const DialogTemplate& t = Template(id);
        // The whole style word is compared, so one extra bit, such as WS_VISIBLE or DS_CENTER,
        // fails as surely as a missing one.
        EXPECT_EQ(t.style, frame) << "hidden until shown, not self-centring";
        EXPECT_EQ(t.exStyle, 0u);
        EXPECT_EQ(t.language, 1033);
        EXPECT_EQ(t.pointSize, 8);
        EXPECT_STREQ(t.faceName, "MS Sans Serif");
        int position = placedAt200.count(id) ? 200 : 0;
        EXPECT_EQ(t.x, position);
        EXPECT_EQ(t.y, position);
        // Compared with both bits together, since a plain non-zero test would pass a control that
        // had just one of them.
        for (int i = 0; i < t.itemCount; ++i)
            EXPECT_EQ(t.items[i].style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE) << "control " << i;
    }
}

// The kinds of control the templates use, each with its class and its styles besides WS_CHILD and
// WS_VISIBLE.
struct Kind {
    // Printed in the listings. KindName also looks for the name "text box", so renaming that row
    // means changing the code there and the expected text.
    const char* name;
    const char* className;
    // The exact remaining style, not a minimum: a control with one more or one fewer bit is of
    // another kind or unknown.
    DWORD style;
    // False for kinds whose template entry stores 0xFFFF in place of an id.
    bool hasId;
};

// No two rows share both class and style, so a control matches one row at most. A new row must
// keep this, or the listings would depend on the order of the rows. BS_PUSHBUTTON and SS_LEFT are
// zero, so those rows rest on their other bits.
const Kind ControlKinds[] = {
    {"default push button", "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
    {"push button", "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, true},
    {"text box", "EDIT", ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, true},
    {"read-only line", "EDIT", ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, true},
    {"value field", "EDIT", ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, true},
    {"centred value field", "EDIT", ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | ES_CENTER, true},
    {"entry field", "EDIT", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, true},
    {"password field", "EDIT", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | ES_PASSWORD, true},
    {"left label", "STATIC", SS_LEFT | WS_GROUP, false},
    {"right label", "STATIC", SS_RIGHT | WS_GROUP, false},
    {"centred label", "STATIC", SS_CENTER | WS_GROUP, false},
    {"icon", "STATIC", SS_ICON, false},
    {"drop-down list", "COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, true},
    {"IP address control", "SysIPAddress32", WS_TABSTOP, true},
    {"progress bar", "msctls_progress32", WS_BORDER, true},
};

// Every control is one of the kinds the dialogs use; only dialog 139's text box lacks its tab stop.
TEST(ResourceScript, EveryControlIsOneOfTheKnownKinds)
{
    // Counts how often the exception below is used. The check after the loops then fails if the
    // control vanishes from its template, which the loop alone would not notice.
    int withoutTabStop = 0;
    for (int id : TemplateIds) {
        const DialogTemplate& t = Template(id);
        for (int i = 0; i < t.itemCount; ++i) {
            const DialogItemTemplate& item = t.items[i];
            SCOPED_TRACE(std::to_string(id) + " control " + std::to_string(item.id));
            DWORD style = item.style & ~(WS_CHILD | WS_VISIBLE);
            if (id == IDD_WARNING && item.id == IDC_WARNING_TEXT) {
                EXPECT_EQ(style & WS_TABSTOP, 0u);
                // The absence has just been checked, so the bit is added to let this control match
                // the ordinary text box row below.
                style |= WS_TABSTOP;
                ++withoutTabStop;
            }
            // Stays false if no row fits, which reports the control with its full style in hex.
            bool known = false;
            for (const Kind& kind : ControlKinds) {
                if (std::string(item.className) != kind.className || style != kind.style) continue;
                known = true;
                // Labels and the icon have no id; the Waiting dialog's text label is the one filled in.
                bool idExpected = kind.hasId || (id == IDD_WAITING && item.id == IDC_WAITING_TEXT);
                EXPECT_EQ(item.id != 0xFFFF, idExpected);
            }
            EXPECT_TRUE(known) << item.className << " style " << std::hex << item.style;
            // No class check is needed here, because no other row's style equals SS_ICON by
            // itself. The text of an icon control is "#" and the decimal id of the icon resource.
            if (style == SS_ICON) {
                EXPECT_TRUE(std::string(item.text) == "#106" || std::string(item.text) == "#286");
            }
        }
    }
    EXPECT_EQ(withoutTabStop, 1);
}

// The kind of a control by its class and styles; a text box without its tab stop is named so.
std::string KindName(const DialogItemTemplate& item)
{
    // Takes off the two bits common to all controls, as the table leaves them out.
    const DWORD style = item.style & ~(WS_CHILD | WS_VISIBLE);
    for (const Kind& kind : ControlKinds) {
        if (std::string(item.className) != kind.className) continue;
        if (style == kind.style) return kind.name;
        // Reached after the exact comparison has failed, so a match here means that the tab stop
        // is the one bit missing.
        if (std::string(kind.name) == "text box" && (style | WS_TABSTOP) == kind.style) return "text box, no tab stop";
    }
    // This text occurs nowhere in the expected listing, so an unknown control fails there with its
    // class name in the output.
    return std::string("unknown ") + item.className;
}

// Each template as a listing: its id, caption as stored and size, then every control in template
// order with its id, kind, text, position and size in dialog units.
std::string Listing(int id)
{
    const DialogTemplate& t = Template(id);
    std::ostringstream out;
    // A template may have a null caption, which must not be streamed as a C string; it is listed
    // as "".
    out << t.id << " \"" << (t.caption != nullptr ? t.caption : "") << "\" " << t.cx << " x " << t.cy << "\n";
    for (int i = 0; i < t.itemCount; ++i) {
        const DialogItemTemplate& item = t.items[i];
        // An id of 0xFFFF is written as -1. The Continue button of dialog 139 gives "  1 | push
        // button | Continue | 41, 116 | 50 x 14", and the two leading spaces are what later marks
        // the line as a control and not a template.
        out << "  " << (item.id == 0xFFFF ? -1 : item.id) << " | " << KindName(item) << " | " << item.text << " | "
            << item.x << ", " << item.y << " | " << item.cx << " x " << item.cy << "\n";
    }
    return out.str();
}

TEST(ResourceScript, EveryTemplateHoldsItsControlsInOrder)
{
    // Each line must equal the output of Listing character for character, so a change to either
    // format has to be made in both. The text starts right after the opening bracket, which avoids
    // an empty first line. Dialog 305 has its heading here and no controls.
    const std::string expected = R"(139 "Teloq-2250 Firmware Upgrade" 204 x 143
  1 | push button | Continue | 41, 116 | 50 x 14
  2 | default push button | Cancel | 109, 116 | 50 x 14
  1021 | text box, no tab stop |  | 12, 13 | 189 x 95
101 "Enter Teloq IP Address" 165 x 181
  1 | default push button | OK | 26, 126 | 50 x 14
  2 | push button | Cancel | 86, 126 | 50 x 14
  1007 | text box |  | 13, 6 | 139 x 16
  1008 | text box |  | 13, 42 | 148 x 56
  1015 | read-only line |  | 37, 28 | 89 x 14
  1017 | drop-down list |  | 63, 153 | 79 x 80
  -1 | left label | Your IP Address | 9, 156 | 52 x 8
  -1 | icon | #106 | 119, 18 | 20 x 20
  1000 | IP address control | IPAddress1 | 26, 103 | 109 x 15
305 "Dialog" 164 x 178
103 "Confirm Upgrade" 172 x 166
  1 | default push button | Upgrade | 33, 143 | 50 x 14
  2 | push button | Cancel | 87, 143 | 50 x 14
  1002 | value field |  | 82, 49 | 67 x 14
  1003 | value field |  | 82, 66 | 67 x 14
  1004 | value field |  | 82, 84 | 67 x 14
  1005 | value field |  | 82, 100 | 67 x 14
  1006 | value field |  | 82, 118 | 67 x 14
  -1 | right label | Serial Number | 4, 52 | 72 x 8
  -1 | right label | MAC Address | 4, 70 | 72 x 8
  -1 | right label | Software Version | 4, 87 | 72 x 8
  -1 | right label | Hardware Version | 4, 103 | 72 x 8
  -1 | right label | Product Name | 4, 121 | 72 x 8
  1007 | text box |  | 12, 6 | 142 x 37
304 "Confirm Upgrade" 186 x 198
  1 | default push button | Upgrade | 42, 179 | 50 x 14
  2 | push button | Cancel | 96, 179 | 50 x 14
  1002 | value field |  | 92, 86 | 67 x 14
  1003 | value field |  | 92, 103 | 67 x 14
  1004 | value field |  | 92, 121 | 67 x 14
  1005 | value field |  | 92, 137 | 67 x 14
  1006 | value field |  | 92, 154 | 67 x 14
  -1 | right label | Serial Number | 14, 89 | 72 x 8
  -1 | right label | MAC Address | 14, 106 | 72 x 8
  -1 | right label | Software Version | 14, 124 | 72 x 8
  -1 | right label | Hardware Version | 14, 140 | 72 x 8
  -1 | right label | Product Name | 14, 158 | 72 x 8
  1007 | text box |  | 23, 7 | 142 x 77
104 "Enter Password Information" 191 x 236
  1 | default push button | OK | 32, 210 | 50 x 14
  2 | push button | Cancel | 104, 210 | 50 x 14
  1003 | entry field |  | 68, 168 | 85 x 14
  1005 | password field |  | 68, 186 | 85 x 14
  -1 | right label | User | 18, 170 | 44 x 8
  -1 | right label | Password | 18, 191 | 44 x 8
  1007 | text box |  | 15, 9 | 165 x 152
105 "Connecting with Teloq" 186 x 55
  2 | push button | Cancel | 65, 34 | 50 x 14
  1010 | progress bar | Progress1 | 22, 10 | 141 x 14
114 "Waiting For Firmware Download Request From Teloq" 270 x 141
  2 | push button | Cancel | 108, 115 | 50 x 14
  1010 | progress bar | Progress1 | 38, 95 | 191 x 14
  1022 | left label |  | 15, 9 | 244 x 79
110 "Uploading Firmware To Teloq" 303 x 77
  2 | push button | Cancel | 126, 52 | 50 x 14
  1010 | progress bar | Progress1 | 31, 36 | 242 x 8
  -1 | centred label | Please do not unplug the power of your Teloq until the Status Light stops blinking | 86, 12 | 137 x 22
111 "Teloq Upgrade Successful!" 171 x 126
  1 | default push button | OK | 59, 94 | 50 x 14
  1004 | centred value field |  | 15, 69 | 136 x 14
  1007 | text box |  | 29, 9 | 111 x 33
  -1 | left label | www.teloq.com | 82, 50 | 53 x 8
)";
    // One block a template: its first line starts at the margin, its controls are indented.
    std::vector<std::string> blocks;
    std::istringstream lines(expected);
    for (std::string line; std::getline(lines, line);) {
        // A line without the leading space opens a new block, so back() below has a block to
        // append to as long as the text starts with a heading.
        if (line[0] != ' ') blocks.emplace_back();
        // getline drops the line end, and Listing writes one after each line, so it is put back.
        blocks.back() += line + "\n";
    }
    // Dialog 305 holds the controls of dialog 101, its icon showing 286 instead of 106.
    ASSERT_GE(blocks.size(), 3u);
    // Everything after the first line end, which leaves out the heading of 101 with its own
    // caption and size.
    std::string phoneControls = blocks[1].substr(blocks[1].find('\n') + 1);
    // Both names have four characters, and the icon line is the one place in this block where
    // "#106" occurs.
    phoneControls.replace(phoneControls.find("#106"), 4, "#286");
    blocks[2] += phoneControls;
    // An assertion that stops the test, because the loop below uses the block index on TemplateIds
    // too.
    ASSERT_EQ(blocks.size(), std::size(TemplateIds));
    for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(Listing(TemplateIds[i]), blocks[i]);
}

bool SameItem(const DialogItemTemplate& a, const DialogItemTemplate& b)
{
    // Class and text are compared by content, since equal strings in two templates may sit at
    // different addresses. Neither may be null, as each left-hand one is turned into a
    // std::string.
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
    // The counts stop the test when they differ, because the loop indexes both item arrays by the
    // count of the first.
    ASSERT_EQ(adapter.itemCount, 9);
    ASSERT_EQ(phone.itemCount, adapter.itemCount);
    for (int i = 0; i < adapter.itemCount; ++i) {
        // Copies, so that the icon text can be changed below without touching the templates that
        // other tests read.
        DialogItemTemplate a = adapter.items[i];
        DialogItemTemplate p = phone.items[i];
        // The low four bits of a static's style hold its type. The class has to be checked as
        // well, because the same bits mean something else in a button or an edit control.
        if ((a.style & 0xF) == SS_ICON && std::string(a.className) == "STATIC") {
            EXPECT_STREQ(a.text, "#106");
            EXPECT_STREQ(p.text, "#286");
            // With the one permitted difference checked and evened out, SameItem can still compare
            // the icon's position, size and style.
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
    // Positions are left out on purpose of the comparison: the taller notice moves the rest down,
    // for example the first value field from 82, 49 to 92, 86.
    for (int i = 0; i < single.itemCount; ++i) {
        const DialogItemTemplate& a = single.items[i];
        const DialogItemTemplate& b = twoStage.items[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_STREQ(a.className, b.className);
        EXPECT_STREQ(a.text, b.text);
        EXPECT_EQ(a.style, b.style);
        // The notice is 40 dialog units taller in the two-stage template, 77 against 37.
        if (a.id == IDC_NOTICE) {
            EXPECT_EQ(a.cy, 37);
            EXPECT_EQ(b.cy, 77);
        }
    }
}

// A pixel's palette index, and whether the mask makes it transparent.
int PixelAt(const IconTemplate& icon, int x, int y)
{
    // Two pixels share a byte, the left one in the high half. In a 32 wide icon, x = 5, y = 2 is
    // byte 2 * 32 / 2 + 5 / 2 = 34, and as 5 is odd, its low half.
    BYTE pair = icon.pixels[y * icon.width / 2 + x / 2];
    return x % 2 == 0 ? pair >> 4 : pair & 0xF;
}

bool Transparent(const IconTemplate& icon, int x, int y)
{
    // Eight pixels share a byte, the leftmost in the highest bit. In a 32 wide icon, x = 10, y = 1
    // is byte 4 + 1 = 5, tested with 0x80 >> 2 = 0x20. Rows follow each other without padding.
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
    // Collects palette indexes of opaque pixels alone, so the zeros under the mask do not count as
    // a colour of the picture.
    std::set<int> colours;
    int opaque = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            EXPECT_EQ(PixelAt(*adapter, x, y), PixelAt(*phone, x, y));
            EXPECT_EQ(Transparent(*adapter, x, y), Transparent(*phone, x, y));
            if (Transparent(*adapter, x, y)) {
                // Classic icon drawing ANDs the mask with the screen and then XORs the colours in,
                // so a non-zero index here would tint or invert the background instead of letting
                // it through.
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
    // More than 512 of the 1024 pixels have to be opaque, which an almost empty picture would
    // fail.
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
        // Tells a paragraph that had words from one that had none, since the current line may be
        // empty for either reason.
        bool any = false;
        while (words >> word) {
            any = true;
            // The 1 is the space before the word. At width 10, "Hardware Version" needs 8 + 1 + 7
            // = 16 cells and breaks in two. A word longer than the width is not split: it gets a
            // line of its own, which the caller's width check then reports.
            if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
                lines.push_back(line);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        // Adds the last line, which the loop leaves pending. An empty paragraph counts as one
        // blank line, while one holding nothing but spaces adds none.
        if (any || paragraph.empty()) lines.push_back(line);
    }
    return lines;
}

// A copy of what the checks need from a child window, so they can run without holding the model
// lock.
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
        // Held while the child list and the fields of each child are read, so that the copies
        // belong to one state of the dialog.
        ModelGuard guard(ModelLock());
        for (Window* child : dialog->children)
            controls.push_back({child->className, child->text, child->id, child->style, RECT{}});
        children = dialog->children;
    }
    // The guard's scope has ended by now. Both vectors were filled from the same list under one
    // lock, so index i means the same child in each. The dialog must stay open until this loop is
    // done, as the pointers are to its live children.
    for (std::size_t i = 0; i < children.size(); ++i) controls[i].rect = headless::WindowRect(children[i]);
    return controls;
}

bool Inside(const RECT& inner, const RECT& outer)
{
    // Right and bottom lie one past the last cell, so shared edges count as inside: a control may
    // end exactly where the dialog does.
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Checks the open dialog at the current screen size: on the screen, its controls inside it, and
// each text whole in its control.
void ExpectEverythingVisible(HWND dialog, int templateId)
{
    SCOPED_TRACE(templateId);
    // Read from the system metrics and not written as constants, so the check follows whatever
    // screen size is set up.
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const RECT frame = headless::WindowRect(dialog);
    EXPECT_TRUE(Inside(frame, screen)) << frame.left << "," << frame.top << " " << frame.right << "," << frame.bottom;
    // The caption shares its row with the close box.
    EXPECT_LE(static_cast<long>(headless::Caption(dialog).size()) + 4, frame.right - frame.left)
        << headless::Caption(dialog);
    const std::vector<Control> controls = Controls(dialog);
    // Without this, a control that was never created would simply go unchecked below.
    EXPECT_EQ(static_cast<int>(controls.size()), Template(templateId).itemCount);
    for (const Control& c : controls) {
        SCOPED_TRACE(c.className + " " + std::to_string(c.id) + " \"" + c.text + "\"");
        const int width = c.rect.right - c.rect.left;
        const int height = c.rect.bottom - c.rect.top;
        if (c.className == "COMBOBOX") {
            // The dropped list may reach below the dialog; the closed field is what must show.
            EXPECT_TRUE(Inside(RECT{c.rect.left, c.rect.top, c.rect.right, c.rect.top + 1}, frame));
            // An item needs two cells more than its text in the closed field.
            for (const std::string& item : headless::ComboItems(dialog, c.id))
                EXPECT_LE(static_cast<int>(item.size()) + 2, width) << item;
            // Skips the general checks, because the full rectangle includes the dropped list and
            // may rightly leave the dialog.
            continue;
        }
        EXPECT_TRUE(Inside(c.rect, frame));
        EXPECT_GE(height, 1);
        if (c.className == "BUTTON") {
            // A button needs two cells besides its caption, so "Continue" takes at least 10.
            EXPECT_LE(static_cast<int>(c.text.size()) + 2, width);
        } else if (c.className == "EDIT" && (c.style & ES_MULTILINE)) {
            // These boxes have ES_AUTOHSCROLL and so do not wrap: each line of the text has to fit
            // the width by itself, and the number of lines has to fit the height.
            std::vector<std::string> lines = ui_test::SplitCrLf(c.text);
            // The size test keeps an empty text as one empty line.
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

// An empty fixture that gives these tests their own name while keeping the setup of DialogTest.
class TerminalFit : public DialogTest {};

TEST_F(TerminalFit, EveryFixedTextIsWholeInItsControlAt100By32)
{
    struct Case {
        int templateId;
        DLGPROC procedure;
        // Stored in stageIsTarget before the dialog opens: 0 for the two-stage confirmation, 1 for
        // all other cases.
        int stage;
        // The enum keyword is needed because a variable of the same name, assigned in the loop
        // below, hides the type. Before "::" the variable is ignored, so ProductFamily::adapter
        // needs no keyword.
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
        // Both globals are set anew for each case, so no dialog runs with values left by the one
        // before.
        stageIsTarget = c.stage;
        ProductFamily = c.family;
        // The callback gets the open dialog, checks it and then closes it, so that the modal call
        // can end and the loop go on.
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
        // The templates lack WS_VISIBLE, so the dialog starts hidden and its texts can be set
        // before it is shown.
        HWND dialog = CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(c.templateId), nullptr, c.procedure, 0);
        ASSERT_NE(dialog, nullptr);
        // The label is empty in the template, so without this the check would pass on no text at
        // all.
        if (c.templateId == IDD_WAITING) SetDlgItemTextA(dialog, IDC_WAITING_TEXT, WaitingText);
        // A long caption for the width check: 71 characters plus the 4 cells reserved beside it
        // need a dialog at least 75 cells wide.
        if (c.templateId == IDD_UPLOADING)
            SetWindowTextA(dialog, "Uploading Transition Firmware to Teloq@10.1.0.123 1048576/1048576 Bytes");
        ShowWindow(dialog, SW_SHOWNORMAL);
        ExpectEverythingVisible(dialog, c.templateId);
        // A modeless dialog stays until it is destroyed, so each one is removed before the next is
        // created.
        DestroyWindow(dialog);
    }
}

}  // namespace
