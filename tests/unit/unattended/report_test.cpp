// The fleet's CSV report: a field holding a comma, a quote or a line break is quoted, a field that a
// spreadsheet would take as a formula is neutralised with a leading apostrophe, and a device's
// control bytes never reach the file.
#include <gtest/gtest.h>

#include "unattended/report.h"

namespace {

TEST(UnattendedReport, CsvFieldsAreQuotedAndFormulasNeutralised)
{
    const std::string replacement = "\xef\xbf\xbd";
    struct Case {
        std::string text;
        std::string field;
    };
    const Case cases[] = {
        {"4.1.10", "4.1.10"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        // Each formula starter at the start of a field; inside a field they mean nothing.
        {"=1+2", "'=1+2"},
        {"+1", "'+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"=1,2", "\"'=1,2\""},
        {"4.1.10-beta=2", "4.1.10-beta=2"},
        // Tab and carriage return, the other two starters, never reach the file as they are.
        {"\t=1+2", replacement + "=1+2"},
        {"\r=1+2", replacement + "=1+2"},
        {"\x1b]2;title\x07", replacement + "]2;title" + replacement},
        {"\xe2\x86\x92 T\xc3\xa9loq", "\xe2\x86\x92 T\xc3\xa9loq"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvField(c.text), c.field) << c.text;
    }
}

}  // namespace
