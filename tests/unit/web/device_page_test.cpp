// The device information page: one labelled value out of raw page text, and the five fields.
#include "web/device_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kLabel = "Software Version:";

TEST(DevicePage, ExtractLabeledValue)
{
    const std::string value200(200, 'v');
    struct Case {
        const char* name;
        std::string page;
        bool written;  // false: nothing written, the field keeps "old"
        std::string value;
    };
    const Case cases[] = {
        {"tags between label and value", "<tr><td>Software Version:</td><td>4.1.15</td></tr>", true, "4.1.15"},
        {"line break as the value", "<td>Software Version:</td>\r\n<td>4.1.15</td>", true, "\r\n"},
        {"text right after the label is passed over", "Software Version: 4.1.15 <b>3.0</b>", true, "3.0"},
        {"a '>' inside the value belongs to it", "Software Version:</td><td>4>1.15</td>", true, "4>1.15"},
        {"value cut to 127 characters", "Software Version:</td><td>" + value200 + "</td>", true,
         value200.substr(0, 127)},
        {"missing label", "<td>Hardware Version:</td><td>1.0</td>", false, "old"},
        {"other letter case", "<td>software version:</td><td>4.1.15</td>", false, "old"},
        {"label without its colon", "<td>Software Version</td><td>4.1.15</td>", false, "old"},
        {"no '>' after the label", "<td>Software Version: 4.1.15", false, "old"},
        {"unclosed tag at the end", "<td>Software Version:</td><b", false, "old"},
        {"only tags to the end", "<td>Software Version:</td><td></td>", true, ""},
        {"text ends right after a '>'", "<td>Software Version:</td>", true, ""},
        {"first occurrence wins", "<script>Software Version:'>x'</script><td>Software Version:</td><td>4.1.15</td>",
         true, "x'"},
        {"value to the end of the text", "Software Version:</td>4.1.15", true, "4.1.15"},
        {"nothing decoded or trimmed", "Software Version:</td><td> 4&amp;1\t</td>", true, " 4&amp;1\t"},
        {"label in a header line", "HTTP/1.1 200 OK\r\nX-Software Version: 9>9.9\r\n\r\n<td>4.1.15</td>", true,
         "9.9\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[128];
        std::strcpy(out, "old");
        // An exact-size copy, so that a sanitizer sees any read past the NUL.
        std::vector<char> page(c.page.begin(), c.page.end());
        page.push_back('\0');
        const char* result = ExtractLabeledValue(page.data(), kLabel, out, 127);
        EXPECT_EQ(result, c.written ? out : nullptr);
        EXPECT_EQ(std::string(out), c.value);
    }
}

TEST(DevicePage, LimitBoundsTheCopy)
{
    char out[8];
    std::memset(out, 'X', sizeof out);
    ASSERT_NE(ExtractLabeledValue("L:<b>abcdefghij</b>", "L:", out, 4), nullptr);
    EXPECT_STREQ(out, "abcd");
    EXPECT_EQ(out[5], 'X');
}

TEST(DevicePage, ReadDeviceValuesFillsTheGivenRecordAndCountsTheLabels)
{
    struct DeviceInfo values {};
    std::strcpy(values.serialNumber, "kept");
    EXPECT_EQ(ReadDeviceValues("<td>Product Name:</td><td>Router</td><td>Software Version:</td><td>1.2</td>", &values),
              2);
    EXPECT_STREQ(values.productName, "Router");
    EXPECT_STREQ(values.softwareVersion, "1.2");
    EXPECT_STREQ(values.serialNumber, "kept");  // a label the page lacks leaves its field
    EXPECT_STREQ(DeviceInfo.productName, "");   // the process-wide record is not touched
    EXPECT_EQ(ReadDeviceValues("Product Name:>a<MAC Address:>b<Software Version:>c<Hardware Version:>d<"
                               "Serial Number:>e<",
                               &values),
              5);
    EXPECT_STREQ(values.serialNumber, "e");
    EXPECT_EQ(ReadDeviceValues("HTTP/1.1 200 OK\r\n\r\n<html>another page</html>", &values), 0);
}

// The five fields, in the label table's order.
void ExpectDeviceInfo(const char* productName, const char* macAddress, const char* softwareVersion,
                      const char* hardwareVersion, const char* serialNumber)
{
    EXPECT_STREQ(DeviceInfo.productName, productName);
    EXPECT_STREQ(DeviceInfo.macAddress, macAddress);
    EXPECT_STREQ(DeviceInfo.softwareVersion, softwareVersion);
    EXPECT_STREQ(DeviceInfo.hardwareVersion, hardwareVersion);
    EXPECT_STREQ(DeviceInfo.serialNumber, serialNumber);
}

TEST(DevicePage, UpdateDeviceInfoFillsFieldsByLabel)
{
    ExpectDeviceInfo("", "", "", "", "");
    // The page of a device, with the labels in another order than the table's.
    const char* page =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><table>"
        "<tr><td>Serial Number:</td><td>TQ0042</td></tr>"
        "<tr><td>Product Name:</td><td>Teloq-4400</td></tr>"
        "<tr><td>MAC Address:</td><td>00:0E:08:12:34:56</td></tr>"
        "<tr><td>Hardware Version:</td><td>2.0</td></tr>"
        "<tr><td>Software Version:</td><td>4.1.15</td></tr>"
        "</table></html>";
    UpdateDeviceInfo(page);
    ExpectDeviceInfo("Teloq-4400", "00:0E:08:12:34:56", "4.1.15", "2.0", "TQ0042");

    // A later reply carrying only some labels overwrites those and keeps the rest.
    UpdateDeviceInfo("<td>Software Version:</td><td>5.0.1</td><td>Product Name:</td><td></td>");
    ExpectDeviceInfo("", "00:0E:08:12:34:56", "5.0.1", "2.0", "TQ0042");

    // A reply without any label changes nothing.
    UpdateDeviceInfo("HTTP/1.1 404 Not Found\r\n\r\n<html>no such page</html>");
    ExpectDeviceInfo("", "00:0E:08:12:34:56", "5.0.1", "2.0", "TQ0042");
}

}  // namespace
