// Every dialog in a real terminal (tmux) at 100 x 32, 80 x 24 and 60 x 20, through the dialog viewer:
// the frame whole, the caption, every text and button on the screen (or brought there by Tab), the
// focus visible on every tab stop, the keys of the modeless dialogs, the address field's 0 to 255
// rule, and resizing.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/window_model.h"
#include "tests/e2e/backends/terminal/screen_checks.h"
#include "tests/support/tmux_terminal.h"
#include "tests/unit/ui/text_lines.h"
#include "tftp/listener.h"
#include "ui/resource_script.h"
#include "ui/texts.h"

using namespace screen_checks;

namespace {

// What a tab stop shows where the cursor stands: text starting at the cursor, or (for an entry field,
// whose caret stands after its text) text ending just before it; and whether the stop is
// highlighted (a field with a caret shows the caret instead).
struct Stop {
    // Compared after blanks are trimmed: with before false the row's text from the cursor on must
    // start with it, with before true the text left of the cursor must end with it.
    const char* text;
    // True for the password dialog's two fields, where the caret stands behind the label or the
    // offered user name.
    bool before = false;
    bool highlighted = true;
};

// The expected look of one dialog in the viewer, kept free of the terminal size, so that one entry
// serves each size in AllCases.
struct DialogCase {
    const char* name;
    // The template's number: given to the viewer as its argument and used to find the template in
    // TeloqResourceScript.
    int id;
    // Different lines may be found on different screens of the Tab round, but one line may not be
    // split over two.
    std::vector<std::string> lines;   // each whole on a screen seen
    // The first entry must be the caption: the test waits for it before it sends a key.
    std::vector<std::string> labels;  // a wrapping label or caption: its words in order on a screen
    // The order is the Tab order, and the list must not be empty: the test takes its index modulo
    // the size.
    std::vector<Stop> stops;          // the opening focus, then one for each Tab, back to the first
};

// The lines of a resource text as separate search strings. Empty lines are dropped because an
// empty string is found on any screen and would check nothing.
std::vector<std::string> NonEmpty(const char* text)
{
    std::vector<std::string> lines;
    for (const std::string& line : ui_test::SplitCrLf(text))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Puts the fixed words of a dialog and the split lines of its texts into one list, in the order
// given; duplicates stay.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Stop ok{"OK"};
const Stop cancel{"Cancel"};

// The table of expectations, one entry per template. The device and address values in it are those
// the viewer has to show, so a change of the viewer's sample values must be made here too.
std::vector<DialogCase> Dialogs()
{
    // Labels, values and buttons that both confirm dialogs share; the two-stage one adds its note
    // to them.
    const std::vector<std::string> confirmValues = {"Serial Number",     "MAC Address",  "Software Version",
                                                    "Hardware Version",  "Product Name", "TQ44A0012345",
                                                    "00:1A:2B:3C:4D:5E", "4.0.9",        "2.0.1",
                                                    "Upgrade",           "Cancel"};
    // The read-only values and the notice are tab stops as well, which is how a small terminal
    // brings them into view. With 8 stops the test takes 9 screens, the last one back on Upgrade.
    const std::vector<Stop> confirmStops = {{"Upgrade"}, cancel,    {"TQ44A0012345"}, {"00:1A:2B:3C:4D:5E"},
                                            {"4.0.9"},   {"2.0.1"}, {"Teloq-4400"},   {"The following information"}};
    // The address field opens empty, so the first thing right of the caret, blanks skipped, is the
    // dot after the first part. It has a caret and is therefore not expected to be highlighted.
    const std::vector<Stop> addressStops = {{".", false, false},
                                            ok,
                                            cancel,
                                            {"This program will upgrade"},
                                            {"To proceed, please provide"},
                                            {"Version 4.1.15"},
                                            {"192.168.1.20"}};
    // In the password entry the empty field is recognised by its label left of the caret, while
    // the user field is recognised by "admin" and must be highlighted besides having its caret
    // behind the text. The modeless dialogs have Cancel as their single stop, so Tab has to leave
    // the focus there.
    return {
        {"Warning",
         139,
         Join({{"Continue", "Cancel"}, NonEmpty(UpgradeWarningText)}),
         {"Teloq-4400 Firmware Upgrade"},
         {cancel, {"Continue"}}},
        {"AddressAdapter",
         101,
         Join({{"Version 4.1.15", "Your IP Address", "192.168.1.20", "OK", "Cancel"},
               NonEmpty(UpgradeIntroText),
               NonEmpty(AdapterAddressHelpText)}),
         {"Teloq-4400 Firmware Upgrade"},
         addressStops},
        {"AddressPhone",
         305,
         Join({{"Version 4.1.15", "Your IP Address", "OK", "Cancel"},
               NonEmpty(UpgradeIntroText),
               NonEmpty(PhoneAddressHelpText)}),
         {"Teloq-4400 Firmware Upgrade"},
         {{".", false, false},
          ok,
          cancel,
          {"This program will upgrade"},
          {"To proceed, please provide"},
          {"Version 4.1.15"},
          {"192.168.1.20"}}},
        {"Confirm",
         103,
         Join({confirmValues, NonEmpty(ConfirmNoticeText)}),
         {"Confirm Upgrade to Ver. 4.1.15"},
         confirmStops},
        {"ConfirmTwoStage",
         304,
         Join({confirmValues,
               NonEmpty(ConfirmNoticeText),
               {"Note: Since your current firmware version", "is older than 3.1.4, this upgrade procedure",
                "requires additional steps and will be", "slightly longer."}}),
         {"Confirm Upgrade to Ver. 4.1.15"},
         confirmStops},
        {"Password",
         104,
         Join({{"User", "Password", "admin", "OK", "Cancel"}, NonEmpty(PasswordNoticeText)}),
         {"Enter Password Information"},
         {{"Password", true, false}, {"This Teloq requires a password"}, ok, cancel, {"admin", true, true}}},
        {"Success",
         111,
         Join({{"4.1.15", "OK"}, NonEmpty(SuccessNoticeText)}),
         {"Teloq@10.1.0.123 Upgrade Successful!"},
         {ok, {"4.1.15"}, {"Your Teloq has been"}}},
        {"Connecting", 105, {"Cancel"}, {"Connecting with Teloq@10.1.0.123"}, {cancel}},
        {"Waiting", 114, {"Cancel"}, {"Waiting For Firmware Download Request From Teloq", WaitingText}, {cancel}},
        {"Uploading",
         110,
         {"Cancel"},
         {"Uploading Target Firmware to Teloq@10.1.0.123 393216/1048576 Bytes",
          "Please do not unplug the power of your Teloq until the Status Light stops blinking"},
         {cancel}},
    };
}

struct Size {
    int columns;
    int rows;
};

// Starts the viewer by typing its command at the shell, and returns without waiting for the
// dialog: the caller must wait for a text of it before sending keys. The caller owns the terminal.
std::unique_ptr<TmuxTerminal> ViewerIn(Size size, int id, const std::string& name)
{
    auto terminal = std::make_unique<TmuxTerminal>(name, size.columns, size.rows);
    terminal->Type("LANG=C.UTF-8 " + std::string(TELOQ_DIALOG_VIEWER) + " " + std::to_string(id));
    terminal->Keys("Enter");
    return terminal;
}

// Whether the shell waits for a command. Searched from the bottom, because the rows below the
// prompt are blank; the lowest row with text decides.
bool AtPrompt(const std::string& screen)
{
    std::vector<std::string> rows = Rows(screen);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // "ready$" fills positions 0 to 5, so a last character at 5 means nothing follows the
        // prompt. A row such as "ready$ ls" ends at 8 and does not count.
        if (it->find_first_not_of(' ') != std::string::npos)
            return it->rfind("ready$", 0) == 0 && it->find_last_not_of(' ') == 5;
    }
    // A wholly blank screen, as between two drawings, is not a prompt.
    return false;
}

// Strips spaces from both ends, the trailing ones first. For a blank text the first search finds
// nothing, npos + 1 is 0 and the whole text goes; the second erase then removes nothing.
std::string Trimmed(std::string text)
{
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    return text;
}

// The text at the cursor (or before it) matches the stop, the cursor shows, and the stop is
// highlighted where it has no caret.
::testing::AssertionResult FocusShows(TmuxTerminal& terminal, const Stop& stop, const std::string& screen)
{
    // The cursor is read now, while the screen was captured before the call. During a redraw the
    // two can disagree, which gives a failure result, so the test polls this function before it
    // asserts it.
    TmuxTerminal::Cursor cursor = terminal.CursorAt();
    std::vector<std::string> rows = Rows(screen);
    // Also keeps the row index below within the captured rows.
    if (!cursor.visible || cursor.y < 0 || cursor.y >= static_cast<int>(rows.size()))
        return ::testing::AssertionFailure() << "no cursor for the focus on " << stop.text << "\n" << screen;
    const std::string& row = rows[static_cast<std::size_t>(cursor.y)];
    // The cursor counts cells, the row is UTF-8: a frame character takes one cell but three bytes,
    // so the column can't serve as a string index.
    std::size_t byte = ByteAtCell(row, cursor.x);
    // A cursor beyond the end of the captured row must not reach substr as a start position, which
    // would throw; as a length, in the other branch, it is simply cut.
    std::string near = stop.before ? Trimmed(row.substr(0, byte)) : Trimmed(row.substr(std::min(byte, row.size())));
    // The size is compared first because the subtraction would wrap for a shorter text. For "User
    // admin" (11 characters) and "admin" (5) the comparison starts at 6 and matches.
    bool found = stop.before
                     ? near.size() >= std::string(stop.text).size() &&
                           near.compare(near.size() - std::string(stop.text).size(), std::string::npos, stop.text) == 0
                     : near.rfind(stop.text, 0) == 0;
    if (!found)
        return ::testing::AssertionFailure() << "the cursor at " << cursor.x << "," << cursor.y << " is not on "
                                             << stop.text << ": row \"" << row << "\"\n"
                                             << screen;
    // Colours are missing from the plain screen, so a second, styled capture is taken. It may have
    // a different number of rows, hence the new bound check; the blue is looked for in the whole
    // row, not just under the text.
    if (stop.highlighted) {
        std::vector<std::string> styled = Rows(terminal.StyledScreen());
        if (cursor.y >= static_cast<int>(styled.size()) ||
            !HasBlueBackground(styled[static_cast<std::size_t>(cursor.y)]))
            return ::testing::AssertionFailure() << "the focus on " << stop.text << " is not highlighted\n" << screen;
    }
    return ::testing::AssertionSuccess();
}

// Holds the dialog by value, since the table that Dialogs returns is gone once AllCases ends.
struct Case {
    DialogCase dialog;
    Size size;
};

// Found by GoogleTest through the namespace of Case; without it a failure would print the
// parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.dialog.id << " at " << c.size.columns << " x " << c.size.rows;
}

class DialogsAtSize : public ::testing::TestWithParam<Case> {};

// Goes once round the tab stops and checks focus and frame at each, keeping the screens; the texts
// are looked for afterwards over the whole collection, because at 60 x 20 a text may come into
// view only after some Tabs.
TEST_P(DialogsAtSize, WholeWithEveryTextAndTheFocusOnEveryStop)
{
    const DialogCase& d = GetParam().dialog;
    const Size size = GetParam().size;
    std::unique_ptr<TmuxTerminal> terminal = ViewerIn(size, d.id, "dialogs");
    std::string screen =
        terminal->WaitFor([&](const std::string& s) { return ShowsWordsInOrder(s, d.labels.front()); });
    ASSERT_TRUE(ShowsWordsInOrder(screen, d.labels.front())) << "caption\n" << screen;

    // The opening screen, then one screen per Tab: every stop shows the focus and every frame is whole.
    std::vector<std::string> screens;
    // One turn more than there are stops, to prove that Tab wraps: with the success dialog's 3
    // stops, i = 3 gives stop 0, OK, again.
    for (std::size_t i = 0; i <= d.stops.size(); ++i) {
        const Stop& stop = d.stops[i % d.stops.size()];
        if (i > 0) terminal->Keys("Tab");
        // The focus is the sign that the Tab has been drawn; a capture taken right after the key
        // could still show the previous stop.
        screen = terminal->WaitFor([&](const std::string& s) { return FocusShows(*terminal, stop, s); }, 5000);
        EXPECT_TRUE(FocusShows(*terminal, stop, screen)) << "after " << i << " Tabs";
        std::string problems;
        std::vector<Frame> frames = WholeFrames(screen, &problems);
        EXPECT_EQ(problems, "") << screen;
        EXPECT_EQ(frames.size(), 1u) << screen;
        // At 60 x 20 the notice is neither demanded nor refused here.
        bool notice = Shows(screen, "Enlarge the terminal");
        if (size.columns >= 80 && size.rows >= 24) {
            EXPECT_FALSE(notice) << "at 80 x 24 and more every dialog is whole\n" << screen;
        }
        // True for the 100 x 32 cases. The frame count is tested again because the expectation
        // above doesn't stop the test, and frames[0] is used below.
        if (size.rows >= 32 && frames.size() == 1) {
            // The roomy look: the frame exactly as large as the model lays the template out.
            const DialogTemplate* t = nullptr;
            for (int k = 0; k < TeloqResourceScript.dialogCount; ++k)
                if (TeloqResourceScript.dialogs[k].id == d.id) t = &TeloqResourceScript.dialogs[k];
            ASSERT_NE(t, nullptr);
            // Left and right are both cells of the frame, hence the + 1: edges at 20 and 79 make
            // 60 columns.
            EXPECT_EQ(frames[0].right - frames[0].left + 1, OuterWidth(UnitsToColumns(t->cx)));
            EXPECT_EQ(frames[0].bottom - frames[0].top + 1, OuterHeight(UnitsToRows(t->cy)));
        }
        screens.push_back(screen);
    }
    for (const std::string& line : d.lines) {
        bool seen = false;
        for (const std::string& s : screens) seen = seen || Shows(s, line);
        EXPECT_TRUE(seen) << "never on the screen: " << line << "\n" << screens.front();
    }
    // The words may be spread over several rows, but must be found in order on one screen.
    for (const std::string& label : d.labels) {
        bool seen = false;
        for (const std::string& s : screens) seen = seen || ShowsWordsInOrder(s, label);
        EXPECT_TRUE(seen) << "never on the screen: " << label << "\n" << screens.front();
    }
}

// Three sizes by ten dialogs, 30 cases: one for the roomy look, one at the smallest size that
// needs no notice, one below it.
std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (Size size : {Size{100, 32}, Size{80, 24}, Size{60, 20}})
        for (const DialogCase& d : Dialogs()) cases.push_back(Case{d, size});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, DialogsAtSize, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Gives names such as Warning_100x32. GoogleTest demands unique names
                             // of letters, digits and underscores, so a dialog's name must have no
                             // spaces.
                             return std::string(info.param.dialog.name) + "_" +
                                    std::to_string(info.param.size.columns) + "x" +
                                    std::to_string(info.param.size.rows);
                         });

// Space and Enter press the focused Cancel of a modeless dialog, and Esc presses it too: the run
// ends with the failure box, then the shell is back.
struct KeyCase {
    int id;
    // A key as tmux names it; it also becomes part of the test's name.
    const char* key;
};

void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.id << " " << c.key;
}

class ModelessKeys : public ::testing::TestWithParam<KeyCase> {};

// No Tab is sent first: Cancel is the single tab stop of these dialogs and has the focus from the
// start.
TEST_P(ModelessKeys, PressCancelAndEndTheRun)
{
    std::unique_ptr<TmuxTerminal> terminal = ViewerIn(Size{80, 24}, GetParam().id, "modeless");
    std::string screen = terminal->WaitForText("Cancel");
    ASSERT_TRUE(Shows(screen, "Cancel")) << screen;
    terminal->Keys(GetParam().key);
    screen = terminal->WaitForText("Upgrade Failed: User Abort");
    EXPECT_TRUE(Shows(screen, "Upgrade Failed: User Abort")) << screen;
    EXPECT_TRUE(Shows(screen, "Teloq Firwmare Upgrade Error")) << screen;
    terminal->Keys("Enter");
    // Enter has closed the failure box; the bare prompt shows that the viewer has ended and given
    // the terminal back.
    screen = terminal->WaitFor(AtPrompt);
    EXPECT_TRUE(AtPrompt(screen)) << screen;
}

// Three modeless dialogs, Connecting, Waiting and Uploading, each with three keys.
INSTANTIATE_TEST_SUITE_P(Keys, ModelessKeys,
                         ::testing::Values(KeyCase{105, "Space"}, KeyCase{105, "Enter"}, KeyCase{105, "Escape"},
                                           KeyCase{114, "Space"}, KeyCase{114, "Enter"}, KeyCase{114, "Escape"},
                                           KeyCase{110, "Space"}, KeyCase{110, "Enter"}, KeyCase{110, "Escape"}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             return std::to_string(info.param.id) + "_" + info.param.key;
                         });

TEST(AddressField, ThreeHundredIsRefusedAndTheFieldKeptForCorrection)
{
    std::unique_ptr<TmuxTerminal> terminal = ViewerIn(Size{80, 24}, 101, "address");
    ASSERT_TRUE(Shows(terminal->WaitForText("Your IP Address"), "Your IP Address"));
    // No Enter follows: the third digit alone has to bring up the message box.
    terminal->Type("300");
    std::string screen = terminal->WaitForText("300 is not a valid entry");
    EXPECT_TRUE(ShowsWordsInOrder(screen, "each part of the address is a number from 0 to 255.")) << screen;
    EXPECT_TRUE(Shows(screen, "Invalid Entry")) << screen;
    terminal->Keys("Enter");
    // The box must be gone before typing goes on, or the next keys would go to it instead of the
    // field.
    screen = terminal->WaitFor([](const std::string& s) { return !Shows(s, "Invalid Entry"); });
    EXPECT_FALSE(Shows(screen, "Invalid Entry")) << screen;
    // The field kept "30" and the focus: the rest of the address goes on from there.
    terminal->Type(".1.2.3");
    terminal->Keys("Enter");
    // The viewer's closing line proves that the 30 typed before the refusal and the parts typed
    // after it became one address.
    screen = terminal->WaitForText("file name");
    EXPECT_TRUE(Shows(screen, "device 30.1.2.3, file name /teloq")) << screen;
}

// Takes the frame at 100 x 32 as the reference, passes through smaller and larger sizes, and
// compares the position and height at the end with it.
TEST(Resize, EverySizeRecentresAndTheRoomyLookComesBack)
{
    std::unique_ptr<TmuxTerminal> terminal = ViewerIn(Size{100, 32}, 104, "resize");
    std::string screen = terminal->WaitForText("Enter Password Information");
    std::string problems;
    std::vector<Frame> roomy = WholeFrames(screen, &problems);
    ASSERT_EQ(roomy.size(), 1u) << screen;
    // The list must end with the opening size, because the comparison after the loop uses the
    // screen of the last turn.
    for (Size size : {Size{80, 24}, Size{60, 20}, Size{120, 40}, Size{100, 32}}) {
        terminal->Resize(size.columns, size.rows);
        // Waited for until the new drawing is there: tmux shows the old one at the new size first.
        const auto centred = [&](const std::string& s) {
            // Local, so that the many calls while waiting leave the outer problems string alone.
            std::string p;
            std::vector<Frame> f = WholeFrames(s, &p);
            // With a frame of 61 cells in 80 columns, 19 are free: the left edge belongs at column
            // 9, counted from 0, and 10 stay free on the right.
            return static_cast<int>(Rows(s).size()) == size.rows && f.size() == 1 && p.empty() &&
                   f[0].left == (size.columns - (f[0].right - f[0].left + 1)) / 2;
        };
        screen = terminal->WaitFor(centred);
        EXPECT_TRUE(centred(screen)) << size.columns << "x" << size.rows << "\n" << screen;
        std::vector<Frame> frames = WholeFrames(screen, &problems);
        ASSERT_EQ(frames.size(), 1u) << size.columns << "x" << size.rows << "\n" << screen;
        EXPECT_EQ(problems, "");
        // Centred: the free columns split evenly (one more on the right at most).
        int width = frames[0].right - frames[0].left + 1;
        int free = size.columns - width;
        EXPECT_EQ(frames[0].left, free / 2) << size.columns << "x" << size.rows << "\n" << screen;
        // Of the four sizes this expects the notice at 60 x 20 and its absence at the others.
        EXPECT_EQ(Shows(screen, "Enlarge the terminal"), size.rows < 24) << screen;
        // The focus stays in view: the password field, where typing goes.
        TmuxTerminal::Cursor cursor = terminal->CursorAt();
        EXPECT_TRUE(cursor.visible);
        // The visibility check above doesn't end the test, so a negative row is raised to 0 before
        // it is used as an index.
        EXPECT_NE(Rows(screen)[static_cast<std::size_t>(std::max(cursor.y, 0))].find("Password"), std::string::npos)
            << screen;
    }
    // Still the capture of the loop's last turn, at 100 x 32.
    std::vector<Frame> back = WholeFrames(screen, &problems);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].left, roomy[0].left);
    EXPECT_EQ(back[0].top, roomy[0].top);
    EXPECT_EQ(back[0].bottom - back[0].top, roomy[0].bottom - roomy[0].top) << "the roomy look at 100 x 32 again";
}

}  // namespace
