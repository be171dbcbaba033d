// Whole runs in a private network with a hostile host beside the device: it sprays read requests
// for every name the tool can announce and runs a web server that would harvest Digest
// credentials and vouch for any upgrade. Whoever is served, the verification asks the device the
// person named, and only it: the hostile host sees no request, let alone an Authorization line.
// The trace names whoever was served.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_run.h"
#include "tests/support/device_run.h"
#include "tests/support/whole_run.h"
#include "ui/failure.h"

namespace {

// The sprayer as a process of its own; its one line of outcome goes to a file.
class Sprayer {
public:
    explicit Sprayer(const std::string& logPath) : logPath_(logPath)
    {
        pid_ = fork();
        if (pid_ == 0) {
            int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            execl(TELOQ_RRQ_SPRAYER, TELOQ_RRQ_SPRAYER, "127.0.0.2", "127.0.0.1", "69", "60",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Sprayer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Once the run is over: a sprayer that was served has ended with its line; one still spraying
    // was not served, and is stopped.
    std::string Outcome()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        std::ifstream in(logPath_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string logPath_;
    pid_t pid_ = -1;
};

int CountLines(const std::string& text, const std::string& part)
{
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.find(part) != std::string::npos;
    }
    return count;
}

struct HijackCase {
    const char* name;
    std::vector<std::string> device;  // options of the real device beyond address, password, versions
    bool spray;
    bool hijackerMustWin;  // the device asks so late that the sprayer is served first
};

// Test names show the case by its name.
inline void PrintTo(const HijackCase& c, std::ostream* out)
{
    *out << c.name;
}

class Hijack : public ::testing::TestWithParam<HijackCase> {};

TEST_P(Hijack, TheVerdictComesOnlyFromTheNamedDevice)
{
    const HijackCase& c = GetParam();
    static ImageBytes image;
    image = MakeImage("tlq4400", "4.1.15", 300000, 3);
    ASSERT_FALSE(image.empty());
    std::vector<std::string> options = {"--address",          "127.0.0.5", "--password",        "secret",
                                        "--firmware-version", "4.1.10",    "--restart-seconds", "1"};
    options.insert(options.end(), c.device.begin(), c.device.end());
    DeviceRun device(TELOQ_DEVICE, options);
    // The hostile host's web server challenges for credentials and reports the image's version.
    DeviceRun hijacker(TELOQ_DEVICE,
                       {"--address", "127.0.0.2", "--password", "harvest", "--firmware-version", "4.1.15"});
    std::string sprayLog = "/tmp/teloq-spray-" + std::to_string(getpid()) + ".log";
    std::unique_ptr<Sprayer> sprayer;
    if (c.spray) {
        sprayer = std::make_unique<Sprayer>(sprayLog);
    }

    static PersonPlan plan;
    plan.typedAddress = "127.0.0.5";
    plan.password = "secret";
    ChildOptions childOptions;
    childOptions.timeLimitMs = 120000;
    childOptions.captureTrace = true;
    ChildOutcome outcome = RunInChild([] { RunTool(image); }, [] { Person(plan); }, childOptions);
    std::string sprayed = sprayer ? sprayer->Outcome() : "";
    std::remove(sprayLog.c_str());
    EXPECT_TRUE(outcome.exited) << outcome.transcript;

    std::string hijacked = hijacker.Transcript();
    EXPECT_EQ(CountLines(hijacked, "http GET"), 0) << hijacked;
    EXPECT_EQ(CountLines(hijacked, "http authorization"), 0) << hijacked;

    // The image went to one of them, whole; the verdict is the named device's.
    bool hijackerServed = sprayed.rfind("served 300000 ", 0) == 0;
    EXPECT_EQ(sprayed.find("cut short"), std::string::npos) << sprayed;
    bool deviceServed = !device.DownloadedSha256().empty();
    EXPECT_NE(hijackerServed, deviceServed) << sprayed << "\n" << device.Transcript();
    if (c.hijackerMustWin) {
        EXPECT_TRUE(hijackerServed) << sprayed;
    }
    std::string log = device.Transcript();
    EXPECT_GE(CountLines(log, "http GET /admin/advanced"), 2) << log;  // the query and the verification
    // The trace names the peer served, and says so when it is not the named device (7f000005): the
    // sprayer on 127.0.0.2, or the device from the address and port of its read request.
    std::string peer = "7f000002";
    std::string port;
    std::smatch from;
    if (deviceServed) {
        ASSERT_TRUE(std::regex_search(log, from, std::regex("tftp rrq [^\n]* from=127\\.0\\.0\\.([0-9]+):([0-9]+) ")))
            << log;
        char hex[16];
        std::snprintf(hex, sizeof hex, "7f0000%02x", std::stoi(from[1].str()));
        peer = hex;
        port = from[2].str();
    }
    EXPECT_NE(outcome.transcript.find("trace: TFTP serving " + peer + ":" + port), std::string::npos)
        << outcome.transcript;
    EXPECT_EQ(
        outcome.transcript.find("trace: +++ TFTP peer " + peer + " is not the device 7f000005") != std::string::npos,
        peer != "7f000005")
        << outcome.transcript;
    if (hijackerServed) {
        EXPECT_NE(outcome.transcript.find("box " VersionMismatchFailure), std::string::npos) << outcome.transcript;
        EXPECT_EQ(outcome.transcript.find("success "), std::string::npos) << outcome.transcript;
    } else {
        EXPECT_NE(outcome.transcript.find("success 4.1.15"), std::string::npos) << outcome.transcript;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, Hijack,
                         ::testing::Values(
                             // The device asks for the image 20 s after the upgrade request: the sprayer, going
                             // through the names from the moment the listener opens, is served first however
                             // busy the machine is (a whole round of names takes about a second).
                             HijackCase{"DeviceSlowToAsk", {"--fetch-delay-ms", "20000"}, true, true},
                             HijackCase{"DeviceQuickToAsk", {}, true, false},
                             // No hostile host: a device that asks from a second interface is served and verified at
                             // its named address.
                             HijackCase{
                                 "DeviceAsksFromASecondInterface", {"--tftp-source", "127.0.0.6"}, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
