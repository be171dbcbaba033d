// The fixed texts of the text boxes: their lines, their line breaks and the password banner.
#include "ui/texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/ui/text_lines.h"

namespace {

// SplitCrLf also returns the empty piece after a final break, so a text ending in CR LF would fail
// twice here: one line more than the table says, and "" as its last line.
TEST(Texts, LinesAreSeparatedByCrLfAndNoTextEndsWithABreak)
{
    struct Case {
        const char* name;
        const char* text;
        std::size_t lines;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"warning", UpgradeWarningText, 10, "WARNING: Forcing a firmware upgrade on your Teloq",
         "any onus on the end user to upgrade manually."},
        {"intro", UpgradeIntroText, 2, "This program will upgrade your Teloq", "firmware to:"},
        {"phone help", PhoneAddressHelpText, 7, "To proceed, please provide the IP address",
         "Please enter IP address of your Teloq:"},
        {"adapter help", AdapterAddressHelpText, 7, "To proceed, please provide the IP address",
         "Please enter IP address of your Teloq:"},
        {"confirm", ConfirmNoticeText, 4, "The following information was extracted", "like to quit click \"Cancel\"."},
        {"password", PasswordNoticeText, 19, "This Teloq requires a password in order to be", "information."},
        {"success", SuccessNoticeText, 3, "Your Teloq has been successfully", "below."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.text;
        const std::vector<std::string> lines = ui_test::SplitCrLf(text);
        EXPECT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines.front(), c.first);
        EXPECT_EQ(lines.back(), c.last);
        // The split consumes whole CR LF pairs, so a CR or LF still found inside a line is a lone
        // one.
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find('\r'), std::string::npos) << line;
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        }
    }
}

TEST(Texts, PasswordNoticeCarriesTheWarningBannerBetweenItsParts)
{
    const std::vector<std::string> lines = ui_test::SplitCrLf(PasswordNoticeText);
    // Ends the test on a wrong count, because the indexes up to 15 below are valid only when the
    // lines are there.
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[11], "unit to be upgraded.");
    EXPECT_EQ(lines[12], "");
    EXPECT_EQ(lines[13], "* * * * * * * * * * *  Warning  * * * * * * * * * * *");
    // Eleven stars with single spaces between them take 21 characters, so the width is 21 + 2 + 7
    // + 2 + 21 = 53.
    EXPECT_EQ(lines[13].size(), 53u);
    EXPECT_EQ(lines[14], "All settings will revert to default values");
    EXPECT_EQ(lines[15], "after factory reset!  You may not be able to");
}

TEST(Texts, TwoStageNoteTakesTheNoticeAndTheTransitionVersion)
{
    const std::string format = TwoStageNoteFormat;
    EXPECT_EQ(format.substr(0, 6), "%s\r\n\r\n");
    // The leading %s and its two breaks take 6 characters, which leaves 43 before this phrase; a
    // missing phrase gives npos and fails as well.
    EXPECT_EQ(format.find("is older than %s, this upgrade procedure\r\n"), 49u);
    EXPECT_EQ(format.substr(format.size() - 2), "\r\n");
    std::size_t directives = 0;
    for (std::size_t at = format.find('%'); at != std::string::npos; at = format.find('%', at + 1)) {
        // A % at the very end is still checked: at + 1 is then size(), where operator[] gives a
        // null character, not 's'.
        EXPECT_EQ(format[at + 1], 's');
        ++directives;
    }
    // One directive for each of the two arguments; a third would make a printf-style call read an
    // argument that was not passed.
    EXPECT_EQ(directives, 2u);
}

}  // namespace
