// Placement in character cells: dialog units to cells, frames, the screen size, SetWindowPos.
#include <gtest/gtest.h>

#include "platform/window_model.h"
#include "tests/unit/platform/window_fixture.h"

using namespace window_test;

namespace {

class PlacementTest : public WindowTest {};

TEST(DialogUnits, FixedTextsFitTheirControls)
{
    struct Case {
        int units;
        int cells;
        const char* why;
    } columns[] = {
        {165, 53, "the 53-character banner line of the password notice"},
        {189, 60, "the 55-character lines of the warning text"},
        {303, 97, "the Uploading dialog, 99 wide with its frame, fits 100 columns"},
        {137, 44, "the advice label wraps its 84 characters into its two rows"},
    };
    for (const Case& c : columns) {
        EXPECT_EQ(UnitsToColumns(c.units), c.cells) << c.why;
    }
    EXPECT_EQ(OuterHeight(UnitsToRows(236)), 32) << "the password dialog fits 32 rows";
    EXPECT_EQ(OuterWidth(UnitsToColumns(303)), 99);
}

TEST(DialogUnits, LabelSharesTheRowOfTheFieldBesideIt)
{
    // The confirm dialog's rows: a value field 14 units high and its label 8 units high, 3 lower.
    struct Pair {
        short fieldY, labelY;
    } pairs[] = {{49, 52}, {66, 70}, {84, 87}, {100, 103}, {118, 121}, {168, 170}, {186, 191}};
    for (Pair p : pairs) {
        DialogItemTemplate field{1, "EDIT", "", 0, 82, p.fieldY, 67, 14};
        DialogItemTemplate label{0xFFFF, "STATIC", "", 0, 4, p.labelY, 72, 8};
        EXPECT_EQ(ControlCells(field).top, ControlCells(label).top) << p.fieldY;
    }
    // A drop-down list is one row closed; its template height holds the opened list.
    DialogItemTemplate combo{1017, "COMBOBOX", "", 0, 63, 153, 79, 80};
    DialogItemTemplate caption{0xFFFF, "STATIC", "", 0, 9, 156, 52, 8};
    EXPECT_EQ(ControlCells(combo).top, ControlCells(caption).top);
    EXPECT_EQ(ControlCells(combo).bottom - ControlCells(combo).top, 10);
    // A taller control spans the rows between its edges: the Waiting dialog's label holds the
    // waiting text's ten wrapped lines, the password notice box its nineteen lines.
    DialogItemTemplate waiting{1022, "STATIC", "", 0, 15, 9, 244, 79};
    EXPECT_EQ(ControlCells(waiting).bottom - ControlCells(waiting).top, 10);
    DialogItemTemplate notice{1007, "EDIT", "", 0, 15, 9, 165, 152};
    EXPECT_EQ(ControlCells(notice).bottom - ControlCells(notice).top, 19);
}

TEST_F(PlacementTest, WindowRectIsTheFrameAroundTheTemplateInScreenCells)
{
    Behaviour behaviour;
    HWND dialog = CreateDialogParamA(nullptr, "#902", nullptr, TestProc, reinterpret_cast<LPARAM>(&behaviour));
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(dialog, &rect));
    EXPECT_EQ(rect.right - rect.left, UnitsToColumns(186) + 2);
    EXPECT_EQ(rect.bottom - rect.top, UnitsToRows(55) + 3);
    EXPECT_TRUE(SetWindowPos(dialog, HWND_TOP, 10, 5, 0, 0, SWP_NOSIZE));
    RECT moved{};
    GetWindowRect(dialog, &moved);
    EXPECT_EQ(moved.left, 10);
    EXPECT_EQ(moved.top, 5);
    EXPECT_EQ(moved.right - moved.left, rect.right - rect.left) << "SWP_NOSIZE keeps the size";
    // A control's rectangle is in screen cells too, inside the frame.
    RECT button{};
    GetWindowRect(GetDlgItem(dialog, IDCANCEL), &button);
    EXPECT_EQ(button.left, 10 + clientLeft + UnitsToColumns(80));
    EXPECT_EQ(button.top, 5 + clientTop + UnitsToRows(34 + 7));
    EXPECT_FALSE(GetWindowRect(nullptr, &rect));
    DestroyWindow(dialog);
}

TEST_F(PlacementTest, ScreenSizeAndNegativePositions)
{
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 100);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 32);
    headless::SetScreenSize(80, 24);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 80);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 24);

    // A dialog wider than the screen, centred as the dialogs centre themselves: a negative x.
    Behaviour behaviour;
    HWND dialog = CreateDialogParamA(nullptr, "#903", nullptr, TestProc, reinterpret_cast<LPARAM>(&behaviour));
    RECT rect{};
    GetWindowRect(dialog, &rect);
    int x = (GetSystemMetrics(SM_CXSCREEN) + rect.left - rect.right) >> 1;
    ASSERT_LT(x, 0);
    SetWindowPos(dialog, HWND_TOP, x, -2, 0, 0, SWP_NOSIZE);
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.left, x);
    EXPECT_EQ(rect.top, -2);
    DestroyWindow(dialog);
}

TEST_F(PlacementTest, SetWindowPosRaisesUnlessToldNotTo)
{
    struct Case {
        UINT flags;
        bool raised;
    } cases[] = {
        {SWP_NOSIZE, true},
        {SWP_NOSIZE | SWP_NOZORDER, true},    // still activated
        {SWP_NOSIZE | SWP_NOACTIVATE, true},  // still to the top of the z-order
        {SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE, false},
    };
    for (const Case& c : cases) {
        Behaviour first;
        Behaviour second;
        HWND a = CreateDialogParamA(nullptr, "#902", nullptr, TestProc, reinterpret_cast<LPARAM>(&first));
        HWND b = CreateDialogParamA(nullptr, "#902", nullptr, TestProc, reinterpret_cast<LPARAM>(&second));
        ShowWindow(a, SW_SHOWNORMAL);
        ShowWindow(b, SW_SHOWNORMAL);
        ASSERT_EQ(headless::ActiveWindow(), b);
        SetWindowPos(a, HWND_TOP, 1, 1, 0, 0, c.flags);
        EXPECT_EQ(headless::ActiveWindow(), c.raised ? a : b) << c.flags;
        DestroyWindow(a);
        DestroyWindow(b);
    }
}

}  // namespace
