// The fleet's device list: the plain lines, a scan's CSV report with more columns and quoted
// fields, a scan's JSON report, and the refusals.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "unattended/fleet.h"

namespace {

// One list file and what reading it must give: either the devices, or a part of the error message.
// The text is a std::string written out byte for byte, so the CR LF line ends of a report reach
// the reader.
struct ListCase {
    const char* name;
    const char* extension;
    std::string text;
    std::vector<std::vector<std::string>> devices;  // address, user, password file
    std::string error;                              // "" when the list is read
};

TEST(DeviceList, PlainLinesScanReportsAndRefusals)
{
    const ListCase cases[] = {
        {"plain lines",
         ".csv",
         "# site A\n10.1.0.2\n10.1.0.3,root\n\n10.1.0.4,admin,/etc/pw\n",
         {{"10.1.0.2", "", ""}, {"10.1.0.3", "root", ""}, {"10.1.0.4", "admin", "/etc/pw"}},
         ""},
        {"a scan's CSV report",
         ".csv",
         "address,user,password_file,found,product_name,serial_number,mac_address,software_version,"
         "hardware_version,realm,verdict\r\n"
         "10.9.0.10,,,device,\"Teloq-4400, \"\"rack 2\"\"\",TLQ1,00:0E,4.1.10,1.0,,upgrade to 4.1.15\r\n"
         "10.9.0.11,,,password needed,,,,,,Teloq Web Admin,\r\n",
         {{"10.9.0.10", "", ""}, {"10.9.0.11", "", ""}},
         ""},
        {"columns in another order, a user filled in",
         ".csv",
         "address,verdict,user\n10.9.0.10,other product,root\n",
         {{"10.9.0.10", "root", ""}},
         ""},
        {"a scan's JSON report",
         ".json",
         "[\n  {\"address\":\"10.9.0.10\",\"user\":\"\",\"password_file\":\"\",\"product_name\":\"a,b\"},\n"
         "  {\"address\":\"10.9.0.11\",\"user\":\"root\",\"password_file\":\"pw\",\"verdict\":\"\"}\n]\n",
         {{"10.9.0.10", "", ""}, {"10.9.0.11", "root", "pw"}},
         ""},
        {"more than three fields without a header naming them",
         ".csv",
         "10.1.0.2,admin,pw,extra\n",
         {},
         "line 1: expected address[,user[,password file]]"},
        {"more fields than the header names",
         ".csv",
         "address,user\n10.1.0.2,admin,pw\n",
         {},
         "line 2: expected address[,user[,password file]]"},
        {"not an address",
         ".csv",
         "address,user,password_file,found\n10.1.0.300,,,device\n",
         {},
         "line 2: expected address"},
        {"a twice",
         ".json",
         "[\n{\"address\":\"10.1.0.2\"},\n{\"address\":\"10.1.0.2\"}\n]\n",
         {},
         "line 3: 10.1.0.2 is already on line 2"},
        {"not an object", ".json", "[\n10.1.0.2\n]\n", {}, "line 2: expected an object with \"address\""},
        {"no device", ".json", "[\n]\n", {}, "names no device"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The process id keeps test processes running at the same time from sharing a file.
        std::string path = testing::TempDir() + "devices-" + std::to_string(getpid()) + c.extension;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read.
        std::ofstream(path, std::ios::binary) << c.text;
        std::vector<FleetDevice> devices;
        std::string error;
        bool read = ReadDeviceList(path, &devices, &error);
        // Removed before the checks, so a failed assertion that leaves the test does not leave the
        // file behind.
        std::remove(path.c_str());
        EXPECT_EQ(read, c.error.empty()) << error;
        if (!c.error.empty()) {
            // A part of the message is enough, so the reader may add more around it, and a refused
            // list has no devices to compare.
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(devices.size(), c.devices.size());
        for (std::size_t i = 0; i < devices.size(); ++i) {
            // The extra parentheses keep the commas inside the braces from splitting the macro's
            // arguments. The order is that of ListCase: address, user, password file.
            EXPECT_EQ((std::vector<std::string>{devices[i].address, devices[i].user, devices[i].passwordFile}),
                      c.devices[i]);
        }
    }
}

}  // namespace
