// --scan end to end: the real packaged tool in this private network, where 10.9.0.0/24 is routed to
// loopback with only some of its addresses present, so that the others are silent as absent hosts
// on a LAN are. 40 simulated devices (some with passwords, two phones, three already current, one
// that needs two stages) and hosts that are not devices: a web server with another page, one that
// asks for Basic credentials, one that accepts and never answers, an address without a listener.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "tests/e2e/unattended/fixture.h"
#include "tests/support/run_command.h"

namespace {

using namespace unattended_fixture;
using Clock = std::chrono::steady_clock;

// One simulated device of the LAN and what the scan must say of it.
struct LanDevice {
    std::string address;
    std::vector<std::string> options;
    bool password;
    std::string product;
    std::string version;
    std::string verdict;  // with the two-stage package
    int downloads;        // images fetched in the --only-needed run
};

std::string Address(int host)
{
    return "10.9.0." + std::to_string(host);
}

std::vector<LanDevice> LanDevices()
{
    std::vector<LanDevice> devices;
    for (int i = 0; i < 40; ++i) {
        int host = 10 + i;
        char serial[32];
        char mac[32];
        std::snprintf(serial, sizeof serial, "TLQ%010d", host);
        std::snprintf(mac, sizeof mac, "00:0E:08:00:%02X:%02X", i, host);
        LanDevice d{Address(host),
                    {"--serial", serial, "--mac", mac, "--hardware", i % 2 ? "2.1" : "1.0"},
                    i % 5 == 0,
                    "Teloq-4400",
                    "4.1.10",
                    "upgrade to 4.1.15",
                    1};
        if (i == 1 || i == 2) {  // the phones
            d.product = i == 1 ? "Teloq-510" : "Teloq-300";
            d.options.insert(d.options.end(), {"--product-tag", i == 1 ? "lorvex" : "lOrV300"});
            d.verdict = "other product";
            d.downloads = 0;
        } else if (i == 3 || i == 4 || i == 5) {  // already current; 5 behind a password
            d.version = TargetVersion;
            d.verdict = "already current";
            d.downloads = 0;
        } else if (i == 6) {
            d.version = "3.0.9";
            d.options.insert(d.options.end(), {"--needs-transition", "--transition-version", TransitionVersion});
            d.verdict = "two stages via " + TransitionVersion;
            d.downloads = 2;
        }
        d.options.insert(d.options.end(), {"--product-name", d.product, "--firmware-version", d.version});
        if (!d.password) {
            d.options.insert(d.options.end(), {"--password", ""});
        }
        devices.push_back(d);
    }
    return devices;
}

// The hosts that are not devices, in a child process of their own; each request they receive is
// appended to a file.
const std::string PlainPageHost = Address(100);
const std::string BasicHost = Address(101);
const std::string SilentHost = Address(102);
const std::string ClosedHost = Address(103);

pid_t StartOtherHosts(const std::string& requestLog)
{
    std::vector<std::pair<int, std::string>> listeners;
    for (const std::string& address : {PlainPageHost, BasicHost, SilentHost}) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(80);
        inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << address;
        listen(s, 64);
        listeners.emplace_back(s, address);
    }
    pid_t pid = fork();
    if (pid != 0) {
        for (auto& [s, address] : listeners) {
            close(s);
        }
        return pid;
    }
    std::vector<int> held;
    for (;;) {
        std::vector<pollfd> fds;
        for (auto& [s, address] : listeners) {
            fds.push_back({s, POLLIN, 0});
        }
        poll(fds.data(), fds.size(), 1000);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0) {
                continue;
            }
            int c = accept(listeners[i].first, nullptr, nullptr);
            char request[4096];
            ssize_t n = recv(c, request, sizeof request - 1, 0);
            std::ofstream(requestLog, std::ios::app)
                << listeners[i].second << "\n"
                << std::string(request, n > 0 ? static_cast<std::size_t>(n) : 0) << "\n";
            const std::string& address = listeners[i].second;
            std::string reply =
                address == PlainPageHost
                    ? "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body><h1>Router</h1>"
                      "<table><tr><td>Product Name:</td><td>Router</td></tr><tr><td>Software Version:</td>"
                      "<td>1.2</td></tr></table></body></html>"
                : address == BasicHost ? "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"router\"\r\n\r\n"
                                       : "";
            if (reply.empty()) {
                held.push_back(c);  // accepted, never answered
            } else {
                send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
                close(c);
            }
        }
    }
}

class Lan : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string commands = "addr add 10.9.0.1/24 dev lo noprefixroute\nroute add 10.9.0.0/24 dev lo\n";
        for (const LanDevice& d : LanDevices()) {
            commands += "addr add " + d.address + "/32 dev lo\n";
        }
        for (const std::string& host : {PlainPageHost, BasicHost, SilentHost, ClosedHost}) {
            commands += "addr add " + host + "/32 dev lo\n";
        }
        WriteFile(Folder() + "/ip-commands", commands);
        ASSERT_EQ(std::system(("ip -batch " + Folder() + "/ip-commands").c_str()), 0);
        otherHosts = StartOtherHosts(RequestLog());
        for (const LanDevice& d : LanDevices()) {
            devices.push_back(StartDevice(d.address, d.options));
        }
    }
    static void TearDownTestSuite()
    {
        devices.clear();
        if (otherHosts > 0) {
            kill(otherHosts, SIGKILL);
            waitpid(otherHosts, nullptr, 0);
        }
    }

    static std::string Folder() { return MadePackages().folder; }
    static std::string RequestLog() { return Folder() + "/other-hosts-requests"; }

    static CommandResult Tool(std::vector<std::string> args, const std::string& package = MadePackages().twoStage)
    {
        args.insert(args.begin(), package);
        unsetenv("TELOQ_PASSWORD");
        return RunCommand(args, Folder());
    }

    // The rows of a CSV report as column name to value, by address.
    static std::map<std::string, std::map<std::string, std::string>> CsvReport(const std::string& path)
    {
        std::string text = ReadFile(path);
        std::vector<std::vector<std::string>> lines;
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find("\r\n", start);
            std::string line = text.substr(start, end - start);
            std::vector<std::string> fields(1);
            bool quoted = false;
            for (char c : line) {
                if (c == '"') {
                    quoted = !quoted;
                } else if (c == ',' && !quoted) {
                    fields.emplace_back();
                } else {
                    fields.back() += c;
                }
            }
            lines.push_back(fields);
            start = end == std::string::npos ? text.size() : end + 2;
        }
        std::map<std::string, std::map<std::string, std::string>> rows;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].size(), lines[0].size()) << text;
            for (std::size_t column = 0; column < lines[0].size() && column < lines[i].size(); ++column) {
                rows[lines[i][0]][lines[0][column]] = lines[i][column];
            }
        }
        return rows;
    }

    // The named fields of each object of a JSON array, through Python's parser: "a;b;c\n" a line.
    static std::string JsonFields(const std::string& path, const std::vector<std::string>& names)
    {
        std::string fields;
        for (const std::string& name : names) {
            fields += (fields.empty() ? "o[\"" : ", o[\"") + name + "\"]";
        }
        std::string lines = path + ".lines";
        std::string command = "/usr/bin/python3 -c 'import json,sys\nfor o in json.load(open(sys.argv[1])): print(" +
                              fields + ", sep=\";\")' " + path + " > " + lines;
        EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(path);
        return ReadFile(lines);
    }

    static inline std::vector<std::unique_ptr<DeviceRun>> devices;
    static inline pid_t otherHosts = -1;
};

TEST_F(Lan, ScanOfThisPcsSubnetsListsExactlyTheDevicesWithTheirValuesAndVerdicts)
{
    std::string report = Folder() + "/scan.csv";
    CommandResult run = Tool({"--scan", "--report", report});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("40 found in 10.9.0.0/24 (254 of 254 addresses probed"), std::string::npos) << run.out;

    auto rows = CsvReport(report);
    std::vector<LanDevice> lan = LanDevices();
    EXPECT_EQ(rows.size(), lan.size());  // the hosts that are not devices are not listed
    for (const std::string& host : {PlainPageHost, BasicHost, SilentHost, ClosedHost}) {
        EXPECT_EQ(rows.count(host), 0u) << host;
        EXPECT_EQ(run.out.find(host), std::string::npos) << host;
    }
    for (std::size_t i = 0; i < lan.size(); ++i) {
        const LanDevice& d = lan[i];
        auto& row = rows[d.address];
        EXPECT_EQ(row["user"], "") << d.address;
        EXPECT_EQ(row["password_file"], "") << d.address;
        if (d.password) {
            EXPECT_EQ(row["found"], "password needed") << d.address;
            EXPECT_EQ(row["realm"], "Teloq Web Admin") << d.address;
            EXPECT_EQ(row["software_version"], "") << d.address;
            EXPECT_EQ(row["verdict"], "") << d.address;
            continue;
        }
        EXPECT_EQ(row["found"], "device") << d.address;
        EXPECT_EQ(row["product_name"], d.product) << d.address;
        EXPECT_EQ(row["software_version"], d.version) << d.address;
        EXPECT_EQ(row["serial_number"], d.options[1]) << d.address;
        EXPECT_EQ(row["mac_address"], d.options[3]) << d.address;
        EXPECT_EQ(row["hardware_version"], d.options[5]) << d.address;
        EXPECT_EQ(row["verdict"], d.verdict) << d.address;
        // The table says the same.
        EXPECT_TRUE(std::regex_search(
            run.out, std::regex(d.address + " +" + d.product + " +" + d.version + " .*  " + d.verdict + "\n")))
            << d.address << "\n"
            << run.out;
    }

    // Without credentials nothing carries an Authorization line: not the devices, not the others.
    for (std::size_t i = 0; i < lan.size(); ++i) {
        std::string transcript = devices[i]->Transcript();
        EXPECT_NE(transcript.find("http GET /admin/advanced auth="), std::string::npos) << lan[i].address;
        EXPECT_EQ(transcript.find("http authorization"), std::string::npos) << lan[i].address;
    }
    std::string requests = ReadFile(RequestLog());
    for (const std::string& host : {PlainPageHost, BasicHost, SilentHost}) {
        EXPECT_NE(requests.find(host + "\nGET /admin/advanced HTTP/1.1\r\nHost: " + host + "\r\n\r\n"),
                  std::string::npos)
            << requests;
    }
    EXPECT_EQ(requests.find("Authorization"), std::string::npos) << requests;
}

TEST_F(Lan, WithCredentialsTheDigestChallengeIsAnsweredAndOnlyThere)
{
    std::string report = Folder() + "/scan-with-password.json";
    std::remove(RequestLog().c_str());
    std::vector<LanDevice> lan = LanDevices();
    // Twice: the second scan meets devices that still hold the nonce the first one used, and so
    // refuse its answer (a count of 1 again); it gives the password no second time, which would use
    // up the count a later run needs (that run is the fleet below, in the last case).
    for (int scan = 0; scan < 2; ++scan) {
        CommandResult run = Tool({"--scan", "10.9.0.0/24", "--password-file", PasswordFile(), "--report",
                                  scan == 0 ? report : Folder() + "/scan-again.csv"});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        for (const LanDevice& d : lan) {
            std::string line = scan == 1 && d.password
                                   ? d.address + " +(- +){5}password refused \\(realm \"Teloq Web Admin\"\\)\n"
                                   : d.address + " +" + d.product + " +" + d.version + " .*  " + d.verdict + "\n";
            EXPECT_TRUE(std::regex_search(run.out, std::regex(line))) << "scan " << scan << " " << d.address << "\n"
                                                                      << run.out;
        }
    }
    // The JSON report, read back by Python's parser.
    std::string parsed = JsonFields(report, {"address", "found", "software_version", "verdict"});
    for (const LanDevice& d : lan) {
        EXPECT_NE(parsed.find(d.address + ";device;" + d.version + ";" + d.verdict + "\n"), std::string::npos)
            << parsed;
    }
    // The devices with a password took the Digest answer; the Basic host got none of it.
    for (std::size_t i = 0; i < lan.size(); ++i) {
        std::string transcript = devices[i]->Transcript();
        if (lan[i].password) {
            EXPECT_NE(transcript.find("auth=ok"), std::string::npos) << lan[i].address;
        }
    }
    std::string requests = ReadFile(RequestLog());
    EXPECT_NE(requests.find(BasicHost + "\nGET /admin/advanced"), std::string::npos) << requests;
    EXPECT_EQ(requests.find("Authorization"), std::string::npos) << requests;
}

TEST_F(Lan, RangesAboveTheCapOrMalformedAreRefusedWithStatus2)
{
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const Case cases[] = {
        {{"--scan", "10.0.0.0/15"}, "the ranges hold 131072 addresses; a scan takes at most 65536"},
        {{"--scan", "10.0.0.0/16", "10.9.0.1"}, "the ranges hold 65537 addresses"},
        {{"--scan", "0.0.0.0/0"}, "the ranges hold 4294967296 addresses"},
        {{"--scan", "10.9.0.0/33"}, "--scan needs ranges A.B.C.D/N, not \"10.9.0.0/33\""},
        {{"--scan", "10.9.0.0/24", "--yes"}, "--scan goes with --user, --password-file and --report only"},
        {{"--scan", "--report", "scan.txt"}, "--report needs a file ending in .csv or .json"},
    };
    for (const Case& c : cases) {
        CommandResult run = Tool(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args[1] << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(Lan, CtrlCEndsTheScanWithWhatWasFound)
{
    // A /20 of which one /24 answers: the rest is silent and would take some 30 s more.
    ASSERT_EQ(std::system("ip route add 10.9.0.0/20 dev lo"), 0);
    std::string out = Folder() + "/interrupted.out";
    std::string err = Folder() + "/interrupted.err";
    std::string report = Folder() + "/interrupted.csv";
    std::string tool = MadePackages().twoStage;
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        execl(tool.c_str(), tool.c_str(), "--scan", "10.9.0.0/20", "--report", report.c_str(), nullptr);
        _exit(127);
    }
    // Interrupted once the last device has been asked (all of them are in the first 128 addresses).
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && devices.back()->Transcript().find("http GET") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    std::system("ip route del 10.9.0.0/20 dev lo");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadFile(err).find("interrupted: the devices found until then are listed"), std::string::npos)
        << ReadFile(err);
    std::smatch probed;
    std::string text = ReadFile(out);
    ASSERT_TRUE(std::regex_search(text, probed, std::regex("40 found in 10.9.0.0/20 \\(([0-9]+) of 4094"))) << text;
    EXPECT_LT(std::stoi(probed[1]), 4094);
    EXPECT_EQ(CsvReport(report).size(), 40u);
}

TEST_F(Lan, TheReportReadBackWithOnlyNeededUpgradesExactlyTheDevicesThatNeedIt)
{
    std::string scan = Folder() + "/site.csv";
    CommandResult found = Tool({"--scan", "--report", scan});
    ASSERT_EQ(found.exitCode, 0) << found.err;
    std::string fleetReport = Folder() + "/site-outcome.json";
    CommandResult run = Tool({"--devices", scan, "--only-needed", "--password-file", PasswordFile(), "--yes",
                              "--parallel", "40", "--report", fleetReport});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("40 of 40 succeeded"), std::string::npos) << run.out;

    std::string outcomes = JsonFields(fleetReport, {"device", "status", "result"});
    std::vector<LanDevice> lan = LanDevices();
    for (std::size_t i = 0; i < lan.size(); ++i) {
        const LanDevice& d = lan[i];
        std::string result = d.verdict == "already current" ? "already current"
                             : d.verdict == "other product" ? "skipped"
                                                            : "upgraded";
        EXPECT_NE(outcomes.find(d.address + ";0;" + result + "\n"), std::string::npos) << d.address << outcomes;
        EXPECT_EQ(DownloadedDigests(devices[i]->Transcript()).size(), static_cast<std::size_t>(d.downloads))
            << d.address;
        if (d.downloads == 0) {
            EXPECT_EQ(devices[i]->Transcript().find("upgrade tftp="), std::string::npos) << d.address;
        }
    }
}

}  // namespace
