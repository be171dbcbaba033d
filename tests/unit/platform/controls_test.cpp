// The controls: text limits, edits, the drop-down list, the IP address control, the progress bar.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "backends/headless/driver.h"
#include "tests/unit/platform/window_fixture.h"

using namespace window_test;

namespace {

class ControlsTest : public CreatedDialogsTest {
protected:
    // Hides the base's Create to fix the dialog template at 900. The tests address its controls by
    // number: 100, 101 and 106 are edits (101 a password field, 106 read-only), 102 is the
    // drop-down list, 103 the IP address control and 104 the progress bar.
    HWND Create() { return CreatedDialogsTest::Create(900); }
};

TEST_F(ControlsTest, GetDlgItemTextKeepsItsLimitIncludingTheNul)
{
    HWND dialog = Create();
    std::string longText(130, 'p');
    // The limit counts the NUL, so a limit of 5 leaves room for four letters of "admin", and a
    // limit of 1 for the NUL alone.
    struct Case {
        std::string text;
        int limit;
        std::string expected;
    } cases[] = {
        {longText, 127, std::string(126, 'p')},
        {longText, 63, std::string(62, 'p')},
        {"admin", 127, "admin"},
        {"admin", 5, "admi"},
        {"admin", 1, ""},
    };
    // The password and read-only fields obey the same rules as the plain one: the program can set
    // both, and reads the password back as clear text.
    for (int id : {100, 101, 106}) {
        for (const Case& c : cases) {
            SetDlgItemTextA(dialog, id, c.text.c_str());
            char buffer[200];
            // The filler makes a write past the limit show. The buffer is larger than the largest
            // limit, so buffer[c.limit] is always inside it.
            std::memset(buffer, 'X', sizeof buffer);
            UINT copied = GetDlgItemTextA(dialog, id, buffer, c.limit);
            EXPECT_EQ(copied, c.expected.size()) << id << " limit " << c.limit;
            EXPECT_EQ(std::string(buffer), c.expected) << id << " limit " << c.limit;
            EXPECT_EQ(buffer[c.limit], 'X') << "nothing written past the limit";
        }
    }
    char untouched[4] = "abc";
    // With a limit of 0 there is no room even for the NUL, so the buffer is left as it was. For a
    // missing control with room to write, the buffer is emptied instead.
    EXPECT_EQ(GetDlgItemTextA(dialog, 100, untouched, 0), 0u);
    EXPECT_STREQ(untouched, "abc");
    EXPECT_EQ(GetDlgItemTextA(dialog, 999, untouched, 4), 0u) << "no such control";
    EXPECT_STREQ(untouched, "");
}

TEST_F(ControlsTest, ComboListKeepsInsertionOrderAndSelection)
{
    HWND dialog = Create();
    EXPECT_EQ(SendDlgItemMessageA(dialog, 102, CB_GETCURSEL, 0, 0), CB_ERR) << "nothing selected at first";
    const char* items[] = {"192.168.0.9", "10.0.0.2", "127.0.0.1"};
    for (int i = 0; i < 3; ++i) {
        // CB_ADDSTRING returns the index of the new item. The items are given out of sorted order,
        // so a list that sorted them would return other indexes.
        EXPECT_EQ(SendDlgItemMessageA(dialog, 102, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items[i])), i);
    }
    EXPECT_EQ(headless::ComboItems(dialog, 102), (std::vector<std::string>{"192.168.0.9", "10.0.0.2", "127.0.0.1"}));
    EXPECT_EQ(SendDlgItemMessageA(dialog, 102, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendDlgItemMessageA(dialog, 102, CB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(SendDlgItemMessageA(dialog, 102, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(headless::ControlText(dialog, 102), "127.0.0.1");
    char text[32];
    EXPECT_EQ(SendDlgItemMessageA(dialog, 102, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 8);
    EXPECT_STREQ(text, "10.0.0.2");
    // Three items end at index 2, so 3 is the first index out of range.
    EXPECT_EQ(SendDlgItemMessageA(dialog, 102, CB_SETCURSEL, 3, 0), CB_ERR);
    EXPECT_EQ(SendDlgItemMessageA(dialog, 102, CB_GETCURSEL, 0, 0), CB_ERR)
        << "an index out of range clears the selection";
}

TEST_F(ControlsTest, ChoosingFromTheOpenListSelectsAndNotifies)
{
    // The dialog has to outlive the command that choosing an item sends, since keys are sent to it
    // afterwards.
    behaviour.endOnCommand = false;
    ModelessThread modeless(900, behaviour);
    HWND dialog = modeless.dialog;
    for (const char* item : {"a", "b", "c"}) {
        SendDlgItemMessageA(dialog, 102, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    SendDlgItemMessageA(dialog, 102, CB_SETCURSEL, 0, 0);
    headless::ChooseItem(dialog, 102, 2);
    // Lets the dialog handle the input before its state is read; the other tests that send input
    // to a dialog on its own thread do the same.
    Sync(dialog, behaviour);
    EXPECT_EQ(headless::ComboSelection(dialog, 102), 2);
    EXPECT_FALSE(headless::ComboListOpen(dialog, 102));
    // Exactly one command: filling the list and CB_SETCURSEL from the program send none, only the
    // user's choice does.
    EXPECT_EQ(behaviour.Commands(), std::vector<int>{102});
    EXPECT_EQ(headless::FocusId(dialog), 102);

    // Arrows on the closed list move the selection, within the list.
    headless::PressKey(dialog, VK_UP);
    headless::PressKey(dialog, VK_UP);
    // From index 2, two presses reach 0; this third one must stay there, neither wrapping to the
    // end nor clearing the selection.
    headless::PressKey(dialog, VK_UP);
    Sync(dialog, behaviour);
    EXPECT_EQ(headless::ComboSelection(dialog, 102), 0);
}

struct IpCase {
    const char* typed;  // '<' stands for Backspace
    const char* text;
};

// ControlsTest is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class IpAddressTyping : public ControlsTest, public ::testing::WithParamInterface<IpCase> {};

TEST_P(IpAddressTyping, FieldsFillAsTyped)
{
    behaviour.endOnCommand = false;
    ModelessThread modeless(900, behaviour);
    HWND dialog = modeless.dialog;
    headless::Focus(dialog, 103);
    // Sent one character at a time so that '<' can become a key press in its place among the typed
    // characters.
    for (const char* c = GetParam().typed; *c != '\0'; ++c) {
        if (*c == '<') {
            headless::PressKey(dialog, VK_BACK);
        } else {
            headless::TypeAtFocus(dialog, std::string(1, *c));
        }
    }
    Sync(dialog, behaviour);
    EXPECT_EQ(headless::ControlText(dialog, 103), GetParam().text);
    char text[64];
    EXPECT_EQ(GetDlgItemTextA(dialog, 103, text, 63), std::strlen(GetParam().text));
    EXPECT_STREQ(text, GetParam().text);
}

// In "1232342341251" each third digit moves to the next field, and the thirteenth digit finds the
// last field full and is dropped. In "1.2<<5" the first Backspace removes the 2, and the second
// only moves back to the first field, deleting nothing there, so the 5 joins the 1 to make 15. In
// "10.20<<<3" two presses empty the second field and the third goes back, giving 103. Fields left
// empty read as 0.
INSTANTIATE_TEST_SUITE_P(
    Typing, IpAddressTyping,
    ::testing::Values(IpCase{"", "0.0.0.0"},                                      // untouched
                      IpCase{"10.1.0.123", "10.1.0.123"},                         // dots move on
                      IpCase{"192.168.1.100", "192.168.1.100"},                   // dot after three digits ignored
                      IpCase{"192168001100", "192.168.1.100"},                    // three digits move on by themselves
                      IpCase{"1..2", "1.2.0.0"},                                  // a dot in an empty field
                      IpCase{"..7", "7.0.0.0"}, IpCase{"1.2.3.4.5", "1.2.3.45"},  // no field after the last
                      IpCase{"1232342341251", "123.234.234.125"},                 // full last field
                      IpCase{"1.2<<5", "15.0.0.0"},  // Backspace in an empty field goes back
                      IpCase{"10.20<<<3", "103.0.0.0"}, IpCase{"1.x2", "1.2.0.0"}));  // other characters ignored

// A digit that would take a field above 255 is refused with a message naming the range; after the
// message the field keeps its digits and the focus, and typing goes on in it.
struct RefusalCase {
    const char* typed;    // up to and including the refused digit
    const char* refused;  // the digits the message names
    const char* then;     // typed after the message is dismissed
    const char* text;     // the control's text at the end
};

class IpAddressRefusal : public ControlsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(IpAddressRefusal, FieldAbove255IsRefusedAndKeptForCorrection)
{
    const RefusalCase& c = GetParam();
    behaviour.endOnCommand = false;
    ModelessThread modeless(900, behaviour);
    HWND dialog = modeless.dialog;
    headless::Focus(dialog, 103);
    headless::TypeAtFocus(dialog, c.typed);
    HWND box = headless::WaitForMessageBox();
    // The box is needed by everything that follows, so the test stops without it.
    ASSERT_NE(box, nullptr) << "no message for " << c.typed;
    EXPECT_EQ(headless::MessageBoxText(box),
              std::string(c.refused) + " is not a valid entry: each part of the address is a number from 0 to 255.");
    EXPECT_EQ(headless::Caption(box), "Invalid Entry");
    headless::DismissMessageBox(box);
    // The dialog is disabled while the box is up, so typing must wait until it is enabled again.
    ASSERT_TRUE(headless::WaitUntil([&] { return IsWindowEnabled(dialog) != FALSE; }));
    EXPECT_EQ(headless::FocusId(dialog), 103) << "the field keeps the focus";
    headless::TypeAtFocus(dialog, c.then);
    Sync(dialog, behaviour);
    EXPECT_EQ(headless::ControlText(dialog, 103), c.text);
}

// "300" leaves 30 in the field, and the dot then moves on. "10.256" leaves 25; the 4 makes 254,
// whose third digit moves on by itself, so the dot after it is ignored. "256" likewise leaves 25,
// which the 1 turns into 251. With nothing typed afterwards, "999" stays at 99.
INSTANTIATE_TEST_SUITE_P(Refusal, IpAddressRefusal,
                         ::testing::Values(RefusalCase{"300", "300", ".1.2.3", "30.1.2.3"},
                                           RefusalCase{"10.256", "256", "4.1.1", "10.254.1.1"},
                                           RefusalCase{"1.2.3.999", "999", "", "1.2.3.99"},
                                           RefusalCase{"256", "256", "1.1.1.1", "251.1.1.1"}));

TEST_F(ControlsTest, IpAddressMessages)
{
    HWND dialog = Create();
    // The first field is the top byte: 0x0A, 0x01, 0x00, 0x7B are 10, 1, 0, 123.
    SendDlgItemMessageA(dialog, 103, IPM_SETADDRESS, 0, static_cast<LPARAM>(0x0A01007BU));
    EXPECT_EQ(headless::ControlText(dialog, 103), "10.1.0.123");
    DWORD address = 0;
    EXPECT_EQ(SendDlgItemMessageA(dialog, 103, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), 4);
    EXPECT_EQ(address, 0x0A01007BU);
    SetDlgItemTextA(dialog, 103, "1.2");
    EXPECT_EQ(headless::ControlText(dialog, 103), "1.2.0.0");
    SetDlgItemTextA(dialog, 103, "999.300.1.2");
    EXPECT_EQ(headless::ControlText(dialog, 103), "255.255.1.2") << "text set by the program is capped, not refused";
    SetDlgItemTextA(dialog, 103, "1.2");
    // IPM_GETADDRESS returns the number of fields filled in. The two blank ones are not counted,
    // although the text shows them as 0.
    EXPECT_EQ(SendDlgItemMessageA(dialog, 103, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), 2);
    SendDlgItemMessageA(dialog, 103, IPM_CLEARADDRESS, 0, 0);
    EXPECT_TRUE(SendDlgItemMessageA(dialog, 103, IPM_ISBLANK, 0, 0));
    EXPECT_EQ(headless::ControlText(dialog, 103), "0.0.0.0");
}

TEST_F(ControlsTest, EditFieldsTakeTypingUnlessReadOnly)
{
    behaviour.endOnCommand = false;
    ModelessThread modeless(900, behaviour);
    HWND dialog = modeless.dialog;
    headless::Type(dialog, 100, "adminx");
    // Backspace takes off the x; the two Left presses after it move the caret and must leave the
    // text alone.
    headless::PressKey(dialog, VK_BACK);
    headless::PressKey(dialog, VK_LEFT);
    headless::PressKey(dialog, VK_LEFT);
    headless::Type(dialog, 101, "s3cret");
    // Read-only stops the user, not the program: this text is set, and the typing after it changes
    // nothing.
    SetDlgItemTextA(dialog, 106, "fixed");
    headless::Type(dialog, 106, "typed");
    Sync(dialog, behaviour);
    EXPECT_EQ(headless::ControlText(dialog, 100), "admin");
    EXPECT_EQ(headless::ControlText(dialog, 101), "s3cret") << "a password field keeps what was typed";
    EXPECT_EQ(headless::ControlText(dialog, 106), "fixed");

    // Replaces the whole text, where Type would have added to "admin".
    headless::Replace(dialog, 100, "root");
    Sync(dialog, behaviour);
    EXPECT_EQ(headless::ControlText(dialog, 100), "root");
}

TEST_F(ControlsTest, TabIntoAnEditSelectsItsTextSoTypingReplacesIt)
{
    behaviour.endOnCommand = false;
    // Puts the focus on control 2 at the start. A FALSE result from WM_INITDIALOG tells the system
    // to keep that focus instead of choosing its own, so one Tab then lands on 101.
    behaviour.focusId = 2;
    behaviour.initResult = FALSE;
    ModalThread modal(900, behaviour);
    // Set before the Tab, because arriving in the field is what selects the text. Without the
    // selection, typing would leave "old" in place beside "new".
    SetDlgItemTextA(modal.dialog, 101, "old");
    headless::PressKey(modal.dialog, VK_TAB);
    headless::TypeAtFocus(modal.dialog, "new");
    Sync(modal.dialog, behaviour);
    ASSERT_EQ(headless::FocusId(modal.dialog), 101);
    EXPECT_EQ(headless::ControlText(modal.dialog, 101), "new");
    // Ends the modal dialog, which nothing else in this test closes.
    EndDialog(modal.dialog, 0);
}

TEST_F(ControlsTest, ProgressBarRangeAndClampedPosition)
{
    HWND dialog = Create();
    // PBM_SETRANGE returns the range it replaces, here the control's default of 0 to 100, with the
    // low bound in the low word.
    EXPECT_EQ(SendDlgItemMessageA(dialog, 104, PBM_SETRANGE, 0, MAKELPARAM(0, 1000)), MAKELONG(0, 100));
    EXPECT_EQ(headless::ProgressLow(dialog, 104), 0);
    EXPECT_EQ(headless::ProgressHigh(dialog, 104), 1000);
    struct Case {
        int set;
        int position;
    } cases[] = {{0, 0}, {999, 999}, {1000, 1000}, {1001, 1000}, {-5, 0}};
    for (const Case& c : cases) {
        // The cast turns -5 into a huge unsigned value; the control must still take it as negative
        // and stop at 0, not at the high bound.
        SendDlgItemMessageA(dialog, 104, PBM_SETPOS, static_cast<WPARAM>(c.set), 0);
        EXPECT_EQ(SendDlgItemMessageA(dialog, 104, PBM_GETPOS, 0, 0), c.position) << c.set;
    }
    // The bounds are 16 bits each: 65535 blocks fit.
    SendDlgItemMessageA(dialog, 104, PBM_SETRANGE, 0, MAKELPARAM(10, 65535));
    // TRUE asks for the low bound and FALSE for the high one. The high bound must be read as
    // unsigned, since 65535 as a signed 16-bit number would be -1.
    EXPECT_EQ(SendDlgItemMessageA(dialog, 104, PBM_GETRANGE, TRUE, 0), 10);
    EXPECT_EQ(SendDlgItemMessageA(dialog, 104, PBM_GETRANGE, FALSE, 0), 65535);
    EXPECT_EQ(headless::ProgressPosition(dialog, 104), 10) << "a new range pulls the position in";
    // 5000 fits the range of 10 to 65535, so it is the narrower range set next that brings the
    // position down to 100.
    SendDlgItemMessageA(dialog, 104, PBM_SETPOS, 5000, 0);
    SendDlgItemMessageA(dialog, 104, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    EXPECT_EQ(headless::ProgressPosition(dialog, 104), 100);
}

}  // namespace
