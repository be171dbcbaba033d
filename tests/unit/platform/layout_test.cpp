// What the controls show: wrapped and aligned labels, masked passwords, text boxes broken only at
// CR LF, the default button's mark, the IP address fields, the progress bar and the open list.
#include "platform/layout.h"

#include <gtest/gtest.h>

#include "tests/unit/platform/window_fixture.h"

using namespace window_test;

namespace {

class LayoutTest : public CreatedDialogsTest {
protected:
    static std::vector<std::string> Rows(HWND dialog, int id)
    {
        HWND control = GetDlgItem(dialog, id);
        ModelGuard lock(ModelLock());
        return ControlRows(static_cast<Window*>(control));
    }
    static std::string Trimmed(std::string row)
    {
        row.erase(row.find_last_not_of(' ') + 1);
        row.erase(0, row.find_first_not_of(' ') == std::string::npos ? row.size() : row.find_first_not_of(' '));
        return row;
    }
};

TEST_F(LayoutTest, LabelsWrapWordsAndKeepTheirAlignment)
{
    HWND dialog = Create(905);
    HWND advice = nullptr;
    {
        ModelGuard lock(ModelLock());
        advice = static_cast<Window*>(dialog)->children[0];
    }
    std::vector<std::string> rows;
    {
        ModelGuard lock(ModelLock());
        rows = ControlRows(static_cast<Window*>(advice));
    }
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(Trimmed(rows[0]) + " " + Trimmed(rows[1]),
              "Please do not unplug the power of your Teloq until the Status Light stops blinking")
        << "two rows, broken between words";
    // Centred: the free cells split evenly on both sides.
    std::size_t left = rows[1].find_first_not_of(' ');
    std::size_t right = rows[1].size() - 1 - rows[1].find_last_not_of(' ');
    EXPECT_LE(left > right ? left - right : right - left, 1u) << rows[1];

    std::vector<std::string> right_ = Rows(dialog, 201);
    EXPECT_EQ(right_[0].substr(right_[0].size() - 5), "right");
    EXPECT_EQ(right_[0][0], ' ');

    // A left label breaks between words, never inside one, and at line breaks.
    SetDlgItemTextA(dialog, 202, "alpha beta gamma delta epsilon zeta eta theta\r\niota");
    std::vector<std::string> wrapped = Rows(dialog, 202);
    int width = static_cast<int>(wrapped[0].size());
    ASSERT_EQ(width, UnitsToColumns(62));
    std::string joined;
    for (const std::string& row : wrapped) {
        EXPECT_EQ(static_cast<int>(row.size()), width);
        if (!Trimmed(row).empty()) {
            EXPECT_NE(row[0], ' ') << "left aligned: " << row;
            joined += (joined.empty() ? "" : "|") + Trimmed(row);
        }
    }
    EXPECT_EQ(joined, "alpha beta gamma|delta epsilon zeta|eta theta|iota");
}

TEST_F(LayoutTest, EditsMaskPasswordsAndBreakTextBoxesOnlyAtCrLf)
{
    HWND dialog = Create(900);
    SetDlgItemTextA(dialog, 101, "s3cret");
    EXPECT_EQ(Trimmed(Rows(dialog, 101)[0]), "******");

    std::string longLine(80, 'w');
    SetDlgItemTextA(dialog, 106, (longLine + "\r\nnext\nsame line").c_str());
    std::vector<std::string> rows = Rows(dialog, 106);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], std::string(rows[0].size(), 'w')) << "a long line is cut, not wrapped";
    EXPECT_EQ(Trimmed(rows[1]), "next\xEF\xBF\xBDsame line") << "a lone line feed shows as the placeholder";
    EXPECT_EQ(Trimmed(rows[2]), "");
}

TEST_F(LayoutTest, DefaultButtonMarkFollowsTheFocusedPushButton)
{
    HWND dialog = Create(900);
    auto marked = [&](int id) { return Rows(dialog, id)[0].front() == '<'; };
    EXPECT_EQ(headless::FocusId(dialog), 100);
    EXPECT_TRUE(marked(IDOK));
    EXPECT_FALSE(marked(IDCANCEL));
    SetFocus(GetDlgItem(dialog, IDCANCEL));
    EXPECT_FALSE(marked(IDOK));
    EXPECT_TRUE(marked(IDCANCEL));
    EXPECT_EQ(Trimmed(Rows(dialog, IDCANCEL)[0]), "<    Cancel    >");
}

TEST_F(LayoutTest, IpAddressProgressAndList)
{
    HWND dialog = Create(900);
    SetDlgItemTextA(dialog, 103, "10.1..123");
    std::string ip = Rows(dialog, 103)[0];
    std::string compact;
    for (char c : ip) {
        if (c != ' ') {
            compact += c;
        }
    }
    EXPECT_EQ(compact, "10.1..123") << "a blank field shows blank: " << ip;

    SendDlgItemMessageA(dialog, 104, PBM_SETRANGE, 0, MAKELPARAM(0, 200));
    SendDlgItemMessageA(dialog, 104, PBM_SETPOS, 100, 0);
    std::string bar = Rows(dialog, 104)[0];
    EXPECT_EQ(bar.find_first_not_of('#'), bar.size() / 2) << bar;

    for (const char* item : {"one", "two", "three"}) {
        SendDlgItemMessageA(dialog, 102, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    SendDlgItemMessageA(dialog, 102, CB_SETCURSEL, 1, 0);
    std::string field = Rows(dialog, 102)[0];
    EXPECT_EQ(field.substr(0, 3), "two");
    EXPECT_EQ(field.substr(field.size() - 3), "[v]");
    SendDlgItemMessageA(dialog, 102, CB_SHOWDROPDOWN, TRUE, 0);
    int highlight = -1;
    std::vector<std::string> list;
    HWND combo = GetDlgItem(dialog, 102);
    {
        ModelGuard lock(ModelLock());
        list = DroppedListRows(static_cast<Window*>(combo), &highlight);
    }
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(Trimmed(list[2]), "three");
    EXPECT_EQ(highlight, 1) << "the open list starts on the selected item";
}

TEST(IconCells, PixelsScaleIntoHalfCellsWithTheirColoursAndMask)
{
    // Row 0 alternates red and green (high half of each byte first), row 1 is blue, rows 2 to 15
    // white, rows 16 to 29 blue, and the mask clears rows 30 and 31.
    static const DWORD palette[16] = {0x000000, 0xFF0000, 0x00FF00, 0, 0x0000FF, 0, 0, 0,
                                      0,        0,        0,        0, 0,        0, 0, 0xFFFFFF};
    static BYTE pixels[32 * 16];
    static BYTE mask[32 * 4];
    for (int row = 0; row < 32; ++row) {
        BYTE value = row == 0 ? 0x12 : row == 1 ? 0x44 : row < 16 ? 0xFF : 0x44;
        for (int i = 0; i < 16; ++i) {
            pixels[row * 16 + i] = value;
        }
        for (int i = 0; i < 4; ++i) {
            mask[row * 4 + i] = row >= 30 ? 0xFF : 0x00;
        }
    }
    const IconTemplate icon{106, 1, 1033, 32, 32, 4, palette, pixels, mask};
    struct Case {
        int columns, rows, x, y, upper, lower;
    } cases[] = {
        {32, 16, 0, 0, 1, 4},     // full size: the first two pixel rows
        {32, 16, 1, 0, 2, 4},     // the odd pixel is the low half of the byte
        {32, 16, 5, 15, -1, -1},  // masked
        {6, 2, 0, 0, 1, 7},       // the address dialog's icon cells: rows 0 and 8
        {6, 2, 5, 1, 4, 4},       // rows 16 and 24
    };
    for (const Case& c : cases) {
        int upper = 0;
        int lower = 0;
        IconCell(&icon, c.columns, c.rows, c.x, c.y, &upper, &lower);
        EXPECT_EQ(upper, c.upper) << c.columns << "x" << c.rows << " at " << c.x << "," << c.y;
        EXPECT_EQ(lower, c.lower) << c.columns << "x" << c.rows << " at " << c.x << "," << c.y;
    }
}

}  // namespace
