// The unattended log's JSON: what a device's text may hold (quotes, backslashes, control bytes,
// bytes of any encoding) always gives a valid JSON string, and the fleet reads it back unchanged.
#include "platform/unattended/json.h"

#include <gtest/gtest.h>

namespace {

TEST(UnattendedJson, QuotesEveryByteJsonNeedsQuoted)
{
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"Teloq-4400", "\"Teloq-4400\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\path", "\"C:\\\\path\""},
        {"two\r\nlines\tand a tab", "\"two\\r\\nlines\\tand a tab\""},
        {std::string("nul\0bell\a", 9), "\"nul\\u0000bell\\u0007\""},
        {"\x1b[31mred", "\"\\u001b[31mred\""},
        {"del\x7f", "\"del\\u007f\""},
        {"caf\xc3\xa9 \xe9", "\"caf\\u00c3\\u00a9 \\u00e9\""},  // every byte from 0x80 up on its own
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonQuote(c.text), c.quoted);
        std::map<std::string, std::string> fields;
        ASSERT_TRUE(ParseFlatJson(JsonObject().Text("value", c.text).Integer("n", -3).Line(), &fields)) << c.quoted;
        EXPECT_EQ(fields["value"], c.text);
        EXPECT_EQ(fields["n"], "-3");
    }
}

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

TEST(UnattendedJson, ReadingRefusesWhatIsNotAFlatObject)
{
    std::map<std::string, std::string> fields;
    for (const char* line :
         {"", "[]", "{\"a\":\"open", "{\"a\" 1}", "{\"a\":1", "{\"a\":\"\\u00zz\"}", "{\"a\":\"\\"}) {
        EXPECT_FALSE(ParseFlatJson(line, &fields)) << line;
    }
    EXPECT_TRUE(ParseFlatJson("{}", &fields));
    EXPECT_TRUE(fields.empty());
}

}  // namespace
