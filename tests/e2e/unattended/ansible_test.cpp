// The README's way beyond one LAN: docs/ansible/upgrade-teloq.yml run by the real ansible-playbook
// for two sites (both "PCs" are this machine, reached by Ansible's local connection), against
// simulated devices in this private network; one site's devices all upgrade, the other has one
// that reports another version. The play's verdicts come from the exit status, each device's line
// from the JSON log. Each run works in a fresh folder of its own that goes afterwards: a folder made
// beforehand where the work folder would be (as another user could make it) is left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dirent.h>

#include <cstdio>
#include <set>
#include <string>

#include "tests/e2e/unattended/fixture.h"

namespace {

using namespace unattended_fixture;

std::string Output(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    for (std::size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    *status = pipe == nullptr ? -1 : pclose(pipe);
    return out;
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::set<std::string> Entries(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") {
                names.insert(entry->d_name);
            }
        }
        closedir(dir);
    }
    return names;
}

TEST(UnattendedAnsible, PlaybookRunsEachSiteAndFailsTheSiteWhoseDeviceFailed)
{
    auto good = StartDevice("127.0.0.2");
    auto alsoGood = StartDevice("127.0.0.3");
    auto mismatch = StartDevice("127.0.0.4", {"--report-version", "9.9.9"});
    const std::string f = MadePackages().folder + "/ansible";
    ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
    // Site a's PC: a folder open to all (sticky, as /var/tmp), made beforehand with a program of its
    // own in it, where a fixed work folder would be; site b's: an empty one.
    const std::string planted = "#!/bin/sh\ntouch " + f + "/planted-ran\n";
    ASSERT_EQ(mkdir((f + "/pc-a").c_str(), 0700), 0);
    ASSERT_EQ(chmod((f + "/pc-a").c_str(), 01777), 0);
    WriteFile(f + "/pc-a/teloq-upgrade", planted);
    ASSERT_EQ(chmod((f + "/pc-a/teloq-upgrade").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((f + "/pc-b").c_str(), 0700), 0);
    WriteFile(f + "/a.csv", "127.0.0.2\n");
    WriteFile(f + "/b.csv", "127.0.0.3\n127.0.0.4\n");
    std::string host = " ansible_connection=local ansible_python_interpreter=/usr/bin/python3";
    WriteFile(f + "/inventory.ini", "[teloq_sites]\nsite-a" + host + " teloq_dir=" + f +
                                        "/pc-a teloq_device_list=" + f + "/a.csv\nsite-b" + host + " teloq_dir=" + f +
                                        "/pc-b teloq_device_list=" + f + "/b.csv\n");
    int status = 0;
    std::string out =
        Output("cd " + f + " && ANSIBLE_NOCOLOR=1 ANSIBLE_LOCALHOST_WARNING=false ansible-playbook -i inventory.ini " +
                   TELOQ_PLAYBOOK + " -e teloq_package=" + MadePackages().single +
                   " -e teloq_admin_password=" + Password + " -e teloq_become=false -e teloq_reports=" + f + "/reports",
               &status);
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(out.find("\"127.0.0.2: upgraded (4.1.10 -> 4.1.15) upgraded Teloq-4400 at 127.0.0.2"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\"127.0.0.3: upgraded (4.1.10 -> 4.1.15)"), std::string::npos) << out;
    EXPECT_NE(out.find("\"127.0.0.4: failed (4.1.10 -> ) Upgrade Failed: Version not matching\""), std::string::npos)
        << out;
    EXPECT_NE(out.find("fatal: [site-b]: FAILED! => {\"changed\": false, \"msg\": \"some devices failed to upgrade\"}"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("skipping: [site-a]"), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("site-a +: ok=[0-9]+ +changed=[0-9]+ +unreachable=0 +failed=0")))
        << out;
    EXPECT_EQ(out.find(Password), std::string::npos) << "the password is in Ansible's output";
    for (const char* site : {"site-a", "site-b"}) {
        EXPECT_TRUE(Exists(f + "/reports/" + site + "/report.json")) << site;
        EXPECT_TRUE(Exists(f + "/reports/" + site + "/events.json")) << site;
        EXPECT_EQ(ReadFile(f + "/reports/" + site + "/events.json").find(Password), std::string::npos);
    }
    // The runs' own folders are gone, password and all; what was there before is untouched.
    EXPECT_EQ(Entries(f + "/pc-a"), std::set<std::string>{"teloq-upgrade"});
    EXPECT_TRUE(ReadFile(f + "/pc-a/teloq-upgrade") == planted) << "the planted program was replaced";
    EXPECT_FALSE(Exists(f + "/planted-ran"));
    EXPECT_EQ(Entries(f + "/pc-b"), std::set<std::string>{});
    EXPECT_EQ(DownloadedDigests(good->Transcript()), std::vector<std::string>{Sha256Hex(MadePackages().target)});
}

}  // namespace
