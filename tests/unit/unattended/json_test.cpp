// The unattended log's JSON: what a device's text may hold (quotes, backslashes, control bytes,
// bytes of any encoding) always gives a valid JSON string that is safe to show, carries UTF-8 as
// UTF-8, and the fleet reads it back.
#include "unattended/json.h"

#include <gtest/gtest.h>

namespace {

// Each text is checked twice: against the exact quoted form, and by reading a whole line back,
// which must give the same bytes again.
TEST(UnattendedJson, QuotesEveryByteJsonNeedsQuoted)
{
    struct Case {
        // A std::string and not a pointer, because one text holds a null byte: its explicit length
        // of 9 keeps the part after "nul", where a plain literal would stop at 3.
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"Teloq-4400", "\"Teloq-4400\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\path", "\"C:\\\\path\""},
        {"two\r\nlines\tand a tab", "\"two\\r\\nlines\\tand a tab\""},
        {std::string("nul\0bell\a", 9), "\"nul\\u0000bell\\u0007\""},
        {"\x1b[31mred\x1b]2;title\x07", "\"\\u001b[31mred\\u001b]2;title\\u0007\""},
        {"del\x7f", "\"del\\u007f\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonQuote(c.text), c.quoted);
        std::map<std::string, std::string> fields;
        ASSERT_TRUE(ParseFlatJson(JsonObject().Text("value", c.text).Integer("n", -3).Line(), &fields)) << c.quoted;
        EXPECT_EQ(fields["value"], c.text);
        EXPECT_EQ(fields["n"], "-3");
    }
}

// Valid UTF-8 is carried as it is; what a terminal would act on is escaped (and read back as it
// was); each invalid byte becomes U+FFFD.
TEST(UnattendedJson, CarriesUtf8AsUtf8AndInvalidBytesAsTheReplacementCharacter)
{
    // U+FFFD in UTF-8, three bytes long.
    const std::string replacement = "\xef\xbf\xbd";
    struct Case {
        const char* what;
        std::string text;
        std::string quoted;
        std::string readBack;  // "" for the text itself
    };
    // Some literals are split because a hex escape takes in every hex digit that follows:
    // "\x9b31m" would not be the byte 9b and then "31m". The tag character is U+E0041; less
    // 0x10000 that is 0xD0041, whose upper bits give db40 and whose lower ten give dc41.
    // Replacement goes by byte and not by sequence, so the three bytes of the surrogate give three
    // characters and the cut arrow gives two.
    const Case cases[] = {
        {"accents and an arrow", "\xe2\x86\x92 T\xc3\xa9loq", "\"\xe2\x86\x92 T\xc3\xa9loq\"", ""},
        {"wide characters and an emoji", "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80",
         "\"\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80\"", ""},
        {"a C1 control (CSI) as UTF-8",
         "\xc2\x9b"
         "31m",
         "\"\\u009b31m\"", ""},
        {"a right-to-left override",
         "abc\xe2\x80\xae"
         "def",
         "\"abc\\u202edef\"", ""},
        {"a tag character, above U+FFFF", "x\xf3\xa0\x81\x81", "\"x\\udb40\\udc41\"", ""},
        {"a Latin-1 byte alone", "caf\xe9", "\"caf" + replacement + "\"", "caf" + replacement},
        {"a bare C1 byte",
         "\x9b"
         "2J",
         "\"" + replacement + "2J\"", replacement + "2J"},
        {"an overlong slash", "\xc0\xaf", "\"" + replacement + replacement + "\"", replacement + replacement},
        {"a surrogate", "\xed\xa0\x80", "\"" + replacement + replacement + replacement + "\"",
         replacement + replacement + replacement},
        {"a cut sequence at the end", "ok\xe2\x86", "\"ok" + replacement + replacement + "\"",
         "ok" + replacement + replacement},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonQuote(c.text), c.quoted) << c.what;
        std::map<std::string, std::string> fields;
        ASSERT_TRUE(ParseFlatJson(JsonObject().Text("value", c.text).Line(), &fields)) << c.what;
        // Invalid bytes are lost in quoting, so those cases name what comes back; the escaped
        // controls return as they were.
        EXPECT_EQ(fields["value"], c.readBack.empty() ? c.text : c.readBack) << c.what;
    }
}

// The pair d83d, de00 joins to U+1F600, four bytes in UTF-8. A high half followed by "x" is
// replaced alone and the "x" is kept; a low half with nothing before it is replaced and the next
// escape is read normally.
TEST(UnattendedJson, ReadsSurrogatePairsAndALoneSurrogateAsTheReplacementCharacter)
{
    std::map<std::string, std::string> fields;
    ASSERT_TRUE(ParseFlatJson("{\"a\":\"\\ud83d\\ude00\",\"b\":\"\\ud83dx\",\"c\":\"\\ude00\\u00e9\"}", &fields));
    EXPECT_EQ(fields["a"], "\xf0\x9f\x98\x80");
    EXPECT_EQ(fields["b"], "\xef\xbf\xbdx");
    EXPECT_EQ(fields["c"], "\xef\xbf\xbd\xc3\xa9");
}

// The fields come out in the order of the calls, not sorted by name. Number keeps three decimals,
// so 0.0264 is written as 0.026.
TEST(UnattendedJson, ObjectsKeepTheirFieldOrderAndTypes)
{
    EXPECT_EQ(JsonObject()
                  .Text("event", "transfer_end")
                  .Integer("bytes", 753558)
                  .Boolean("complete", true)
                  .Number("seconds", 0.0264)
                  .Line(),
              "{\"event\":\"transfer_end\",\"bytes\":753558,\"complete\":true,\"seconds\":0.026}");
    EXPECT_EQ(JsonObject().Line(), "{}");
}

// The refused lines include ones cut off in a string, after a number and right after a backslash,
// as a line that was only partly written would be.
TEST(UnattendedJson, ReadingRefusesWhatIsNotAFlatObject)
{
    std::map<std::string, std::string> fields;
    for (const char* line :
         {"", "[]", "{\"a\":\"open", "{\"a\" 1}", "{\"a\":1", "{\"a\":\"\\u00zz\"}", "{\"a\":\"\\"}) {
        EXPECT_FALSE(ParseFlatJson(line, &fields)) << line;
    }
    EXPECT_TRUE(ParseFlatJson("{}", &fields));
    // The same map went through all the refused lines, so this also shows that no field from them
    // is left once an empty object has been read.
    EXPECT_TRUE(fields.empty());
}

}  // namespace
