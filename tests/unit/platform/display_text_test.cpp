// Text from outside as it is shown: UTF-8 kept, control characters and invalid bytes as the
// placeholder, widths in cells, cuts that never split a character.
#include "platform/display_text.h"

#include <gtest/gtest.h>

namespace {

const std::string P = "\xEF\xBF\xBD";  // the placeholder, U+FFFD

struct ShownCase {
    const char* name;
    std::string raw;
    std::string shown;
    int cells;
};

class DisplayTextCases : public ::testing::TestWithParam<ShownCase> {};

TEST_P(DisplayTextCases, ShownAsTextOnly)
{
    const ShownCase& c = GetParam();
    std::string shown = DisplayText(c.raw);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(DisplayWidth(c.raw), c.cells);
    // Nothing shown is a control character, in C0, DEL or (as UTF-8) C1.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        auto byte = static_cast<unsigned char>(shown[i]);
        EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << i;
        EXPECT_FALSE(byte == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0) << i;
    }
    EXPECT_EQ(DisplayText(shown), shown) << "showing what is shown changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DisplayTextCases,
    ::testing::Values(ShownCase{"Ascii", "TLQ0123456789", "TLQ0123456789", 13},
                      ShownCase{"Utf8", "caf\xC3\xA9", "caf\xC3\xA9", 4},
                      ShownCase{"Wide", "\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87", 4},
                      ShownCase{"CombiningMarkSitsOnItsLetter", "cafe\xCC\x81", "cafe\xCC\x81", 4},
                      ShownCase{"CombiningMarkAlone", "\xCC\x81x", P + "x", 2},
                      ShownCase{"LineFeedAndReturn", "a\nb\rc", "a" + P + "b" + P + "c", 5},
                      ShownCase{"EscapeSequence", "\x1b[2J\x1b]0;title\x07", P + "[2J" + P + "]0;title" + P, 14},
                      ShownCase{"TabAndDel", "a\tb\x7f", "a" + P + "b" + P, 4},
                      ShownCase{"C1AsUtf8",
                                "x\xC2\x9B"
                                "31m",
                                "x" + P + "31m", 5},
                      ShownCase{"C1AsSingleBytes", "\x9B\x9D", P + P, 2},
                      ShownCase{"Latin1IsInvalid", "caf\xE9", "caf" + P, 4},
                      ShownCase{"Overlong", "\xC0\xAF", P + P, 2}, ShownCase{"Surrogate", "\xED\xA0\x80", P + P + P, 3},
                      ShownCase{"BeyondUnicode", "\xF4\x90\x80\x80", P + P + P + P, 4},
                      ShownCase{"CutSequence", "ab\xE4\xB8", "ab" + P + P, 4},
                      ShownCase{"BidiOverride",
                                "a\xE2\x80\xAE"
                                "b",
                                "a" + P + "b", 3},
                      ShownCase{"ByteOrderMark", "\xEF\xBB\xBFx", P + "x", 2}, ShownCase{"Empty", "", "", 0}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

TEST(DisplayText, PrefixCutsByCellsAndNeverSplitsACharacter)
{
    const std::string wide = "\xE4\xB8\xAD\xE6\x96\x87";  // two characters, two cells each
    EXPECT_EQ(DisplayPrefix("caf\xC3\xA9 au lait", 4), "caf\xC3\xA9");
    EXPECT_EQ(DisplayPrefix(wide, 3), "\xE4\xB8\xAD") << "the second wide character would straddle the edge";
    EXPECT_EQ(DisplayPrefix(wide, 1), "");
    EXPECT_EQ(DisplayPrefix("a\nb", 2), "a" + P);
    EXPECT_EQ(DisplayPrefix("abc", -1), "");
}

// A message of several lines keeps its line feeds; every other control, the carriage return of a
// CR LF included, is a placeholder.
TEST(DisplayText, LinesKeepTheirLineFeedsOnly)
{
    EXPECT_EQ(DisplayLines("first\nsecond\x1b[2J\n\nlast\r\n"), "first\nsecond" + P + "[2J\n\nlast" + P + "\n");
    EXPECT_EQ(DisplayLines(""), "");
    EXPECT_EQ(DisplayLines("\n"), "\n");
}

}  // namespace
