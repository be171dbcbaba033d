// How the terminal lays a dialog out for its screen: as the model has it where it fits; denser
// (empty rows and columns dropped, columns scaled, labels rewrapped) where it does not; scrolled to
// the focus, with a row free for the notice, where even that is too tall.
#include "backends/terminal/view.h"

#include "platform/layout.h"

#include <gtest/gtest.h>

#include "tests/unit/platform/window_fixture.h"

using namespace window_test;

namespace {

class TerminalViewTest : public CreatedDialogsTest {
protected:
    DialogView Lay(HWND dialog, int columns, int rows)
    {
        ModelGuard lock(ModelLock());
        return LayOutDialogLocked(static_cast<Window*>(dialog), columns, rows, state);
    }
    static bool Within(const RECT& inner, const RECT& outer)
    {
        return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
               inner.bottom <= outer.bottom;
    }
    ViewState state;
};

TEST_F(TerminalViewTest, ADialogThatFitsIsShownExactlyAsTheModelHasIt)
{
    HWND dialog = Create(900);
    DialogView view = Lay(dialog, 100, 32);
    EXPECT_FALSE(view.dense);
    EXPECT_TRUE(view.whole);
    ModelGuard lock(ModelLock());
    auto* window = static_cast<Window*>(dialog);
    EXPECT_EQ(view.frame.left, window->rect.left);
    EXPECT_EQ(view.frame.bottom, window->rect.bottom);
    ASSERT_EQ(view.controls.size(), window->children.size());
    for (const ControlView& c : view.controls) {
        RECT model = ScreenRectLocked(c.control);
        EXPECT_EQ(c.cells.left, model.left) << c.control->id;
        EXPECT_EQ(c.cells.top, model.top) << c.control->id;
        EXPECT_EQ(c.cells.right, model.right) << c.control->id;
    }
}

struct SizeCase {
    int columns;
    int rows;
    bool whole;
};

class TerminalViewSizes : public TerminalViewTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TerminalViewSizes, DenserLayoutKeepsEveryControlInsideAndInOrder)
{
    const SizeCase& c = GetParam();
    HWND dialog = Create(900);
    DialogView view = Lay(dialog, c.columns, c.rows);
    EXPECT_TRUE(view.dense);
    EXPECT_EQ(view.whole, c.whole);
    EXPECT_TRUE(Within(view.frame, RECT{0, 0, c.columns, c.rows - (c.whole ? 0 : 1)})) << "the frame on the screen";
    ModelGuard lock(ModelLock());
    for (const ControlView& a : view.controls) {
        EXPECT_GE(a.cells.left, view.client.left) << a.control->id;
        EXPECT_LE(a.cells.right, view.client.right) << a.control->id;
        EXPECT_GT(a.cells.right, a.cells.left) << a.control->id;
        if (c.whole) {
            EXPECT_TRUE(Within(a.cells, view.client)) << a.control->id;
        }
        // What the model has above or left of another stays so.
        for (const ControlView& b : view.controls) {
            if (a.control->rect.bottom <= b.control->rect.top) {
                EXPECT_LE(a.cells.bottom, b.cells.top) << a.control->id << " above " << b.control->id;
            }
            if (a.control->rect.right <= b.control->rect.left) {
                EXPECT_LE(a.cells.right, b.cells.left) << a.control->id << " left of " << b.control->id;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalViewSizes,
                         ::testing::Values(SizeCase{80, 24, true}, SizeCase{60, 18, true}, SizeCase{60, 8, false},
                                           SizeCase{20, 6, false}));

TEST_F(TerminalViewTest, TooTallScrollsToTheFocusAndKeepsTheScrollUntilTheFocusMoves)
{
    HWND dialog = Create(900);
    SetFocus(GetDlgItem(dialog, IDOK));  // the buttons sit at the bottom
    DialogView view = Lay(dialog, 60, 8);
    ASSERT_FALSE(view.whole);
    EXPECT_GT(view.scroll, 0);
    EXPECT_TRUE(Within(ViewCells(view, GetDlgItem(dialog, IDOK)), view.client));
    // Scrolled away by hand, it stays until the focus moves.
    state.scroll = 0;
    view = Lay(dialog, 60, 8);
    EXPECT_EQ(view.scroll, 0);
    SetFocus(GetDlgItem(dialog, 100));  // the first field, at the top
    SetFocus(GetDlgItem(dialog, 105));
    view = Lay(dialog, 60, 8);
    EXPECT_TRUE(Within(ViewCells(view, GetDlgItem(dialog, 105)), view.client));
}

TEST_F(TerminalViewTest, ALabelNarrowedRewrapsIntoMoreRowsAndMovesWhatIsBelow)
{
    HWND dialog = Create(905);  // the Uploading dialog's shape: 99 columns at the model's scale
    DialogView view = Lay(dialog, 40, 20);
    ASSERT_TRUE(view.dense);
    ASSERT_TRUE(view.whole);
    ModelGuard lock(ModelLock());
    auto* window = static_cast<Window*>(dialog);
    const ControlView* advice = nullptr;
    for (const ControlView& c : view.controls) advice = c.control == window->children[0] ? &c : advice;
    ASSERT_NE(advice, nullptr);
    std::vector<std::string> rows = ControlRows(advice->control, advice->cells.right - advice->cells.left,
                                                advice->cells.bottom - advice->cells.top);
    std::string joined;
    for (const std::string& row : rows) {
        std::string trimmed =
            row.substr(row.find_first_not_of(' ') == std::string::npos ? row.size() : row.find_first_not_of(' '));
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        if (!trimmed.empty()) joined += (joined.empty() ? "" : " ") + trimmed;
    }
    EXPECT_EQ(joined, "Please do not unplug the power of your Teloq until the Status Light stops blinking")
        << "every word in the rows it has";
}

}  // namespace
