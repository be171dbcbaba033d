// The unattended mode end to end: the real packaged teloq-upgrade with --device and --devices
// against simulated devices on 127.0.0.2 upwards in this private network, faulty ones among them.
// Every settling wait runs its real 30 s, so cases that get that far take half a minute or more.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/unattended/fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

using namespace unattended_fixture;

// A run that was killed at its limit keeps status -1 and seconds 0. Exit statuses lie between 0
// and 255, so -1 can't be mistaken for one that a test expects.
struct ToolRun {
    int status = -1;  // exit status; -1 when it did not exit by itself in time
    std::string out;
    std::string err;
    double seconds = 0;
};

// The tool as a child process with its output in files, its standard input from /dev/null.
class ToolProcess {
public:
    // The constructor starts the program and returns at once. A test can then watch the log, read
    // /proc or send a signal while it runs, and collect the result with Wait.
    ToolProcess(const std::string& executable, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment = {})
    {
        // The counter gives each run its own pair of files, run-0.out and run-0.err, then
        // run-1.out and run-1.err, so a test that runs the tool twice never reads the output of
        // the earlier run.
        static int runs = 0;
        prefix_ = MadePackages().folder + "/run-" + std::to_string(runs++);
        std::vector<std::string> all = {executable};
        all.insert(all.end(), args.begin(), args.end());
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            // This happens after the fork, so it changes the child's copy alone. The test process
            // and the later runs keep their own environment.
            for (const auto& [name, value] : environment) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            // A TELOQ_PASSWORD set in the tester's shell would be inherited. The case that expects
            // "none was given" would then find a password, so the variable stays only when a test
            // passes it.
            if (environment.count("TELOQ_PASSWORD") == 0) {
                unsetenv("TELOQ_PASSWORD");
            }
            // Reading /dev/null gives end of file at once, so a tool that asked for input could
            // not hang on the tester's terminal.
            int in = open("/dev/null", O_RDONLY);
            int out = open((prefix_ + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open((prefix_ + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            // execv wants an array of writable char pointers that ends with a null one. The
            // pointers lead into the strings of "all", which must not change or go away before the
            // call.
            std::vector<char*> argv;
            for (std::string& a : all) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers
            // that the child copied from the test process, which exit would run and write a second
            // time. Status 127 matches none of the statuses the tests expect.
            _exit(127);
        }
    }
    // When a failed ASSERT leaves a test before Wait, the tool is still running. It is killed and
    // reaped here so that it does not keep its ports or linger as a zombie during the next test.
    ~ToolProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Use this before Wait. Afterwards it is -1, and kill with -1 signals all processes the caller
    // may signal, not one child.
    pid_t Pid() const { return pid_; }

    // The limit counts from the start of the process, not from this call. A test that watched the
    // log for 20 s and then calls Wait(60) leaves the tool about 40 s more.
    ToolRun Wait(int timeLimitSeconds)
    {
        ToolRun run;
        auto deadline = started_ + std::chrono::seconds(timeLimitSeconds);
        int status = 0;
        // With WNOHANG waitpid returns 0 as long as the child runs, so the loop looks every 20 ms
        // and can still enforce the limit. The measured seconds can be late by about one such
        // step.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                // The child has been reaped, and its number may be given to another process. With
                // -1 here the destructor leaves that number alone.
                pid_ = -1;
                run.out = ReadFile(prefix_ + ".out");
                run.err = ReadFile(prefix_ + ".err") + "\n(killed at the time limit)";
                return run;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        // Death by a signal also gives -1. The note that Wait appends to err at the time limit
        // tells that case from a crash.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
        run.out = ReadFile(prefix_ + ".out");
        run.err = ReadFile(prefix_ + ".err");
        return run;
    }

private:
    std::string prefix_;
    pid_t pid_ = -1;
    Clock::time_point started_;
};

// The temporary ToolProcess lives until the end of the return statement, so the child is reaped
// before the result reaches the caller. No environment is passed, so TELOQ_PASSWORD is unset in
// these runs.
ToolRun RunTool(const std::vector<std::string>& args, int timeLimitSeconds = 150,
                const std::string& package = MadePackages().single)
{
    return ToolProcess(package, args).Wait(timeLimitSeconds);
}

// The fields of one log line, read by Python's own JSON parser; "" for an invalid line.
std::vector<std::map<std::string, std::string>> ReadLog(const std::string& path)
{
    // Python prints each object as one line of key=value pairs with tabs between them. Tabs and
    // newlines inside a value become blanks, or they would split it. Values go through str(), so a
    // JSON true arrives as "True" and the number 0 as "0". A line that doesn't parse ends the
    // script with a traceback and a non-zero status.
    std::string command =
        "/usr/bin/python3 -c 'import json,sys\n"
        "for line in open(sys.argv[1]):\n"
        "  o = json.loads(line)\n"
        "  print(\"\\t\".join(k + \"=\" + str(v).replace(\"\\t\", \" \").replace(\"\\n\", \" \") for k, v in "
        "o.items()))' " +
        path + " 2>&1";
    std::vector<std::map<std::string, std::string>> events;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return events;
    }
    char buffer[65536];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::map<std::string, std::string> fields;
        // The last character, the newline that print added, is cut off so that it does not end up
        // in the last value.
        std::stringstream line(std::string(buffer).substr(0, std::strlen(buffer) - 1));
        for (std::string pair; std::getline(line, pair, '\t');) {
            // The split is at the first equals sign, so a value may hold more of them.
            // "software_version==1+2" gives the key software_version and the value "=1+2", which
            // the formula tests rely on.
            std::size_t equals = pair.find('=');
            fields[pair.substr(0, equals)] = equals == std::string::npos ? "" : pair.substr(equals + 1);
        }
        events.push_back(fields);
    }
    // pclose gives the exit status of Python, which is 0 only when all lines were parsed. Without
    // this check a log that breaks off halfway would look like a short but good one.
    EXPECT_EQ(pclose(pipe), 0) << "the log is not JSON, one object a line: " << ReadFile(path);
    return events;
}

// Event names with the stage names after "stage", e.g. "stage:warning", "transfer_start".
std::vector<std::string> EventNames(const std::vector<std::map<std::string, std::string>>& events)
{
    std::vector<std::string> names;
    for (const auto& event : events) {
        // at() throws when a line has no "event" field, and GoogleTest reports the exception as a
        // failure. An event without a name therefore can't slip through as an empty string.
        std::string name = event.at("event");
        names.push_back(name == "stage" ? "stage:" + event.at("stage") : name);
    }
    return names;
}

// The names in order, each once, duplicates in a row folded: "transfer_progress" many times is one.
std::vector<std::string> Folded(const std::vector<std::string>& names)
{
    std::vector<std::string> folded;
    for (const std::string& name : names) {
        // Only neighbours are compared, so a name that comes back later stays. A, A, B, A becomes
        // A, B, A. The expected list of the first test needs this, as "stage:connecting" stands in
        // it both before and after the password.
        if (folded.empty() || folded.back() != name) {
            folded.push_back(name);
        }
    }
    return folded;
}

// What the Digest exchange put on the wire: the response values the device received.
std::vector<std::string> DigestResponses(const std::string& transcript)
{
    std::vector<std::string> responses;
    // The regex has a name because the iterator keeps a pointer to it, so a temporary would be
    // gone before the loop ends. Its 32 hexadecimal digits are the length of an MD5 value.
    std::regex response("response=\"([0-9a-f]{32})\"");
    for (std::sregex_iterator it(transcript.begin(), transcript.end(), response), end; it != end; ++it) {
        responses.push_back((*it)[1]);
    }
    return responses;
}

// Every port the tool uses is free again: the TFTP ports 69 to 168 can be bound, and nothing but
// TIME_WAIT remains of the HTTP client ports 23456 to 23556.
void ExpectPortsReleased()
{
    // The probe sets no SO_REUSEADDR and binds the wildcard address, so a socket left on any local
    // address makes it fail. Linux normally lets only privileged processes bind ports below 1024,
    // so the test needs that right itself.
    for (int port = 69; port <= 168; ++port) {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << "UDP port " << port << " still taken";
        // Each probe is closed at once, or the check itself would hold the ports that the next run
        // needs.
        close(s);
    }
    std::istringstream table(ReadFile("/proc/net/tcp"));
    std::string line;
    // The first line of the table holds the column titles and is dropped.
    std::getline(table, line);
    while (std::getline(table, line)) {
        unsigned localPort = 0;
        unsigned state = 0;
        // Ports and states are hexadecimal in this table, so 23456 appears as 5BA0 and 23556 as
        // 5C04. The starred fields are read but not stored, which leaves two values to count: the
        // local port and the state.
        if (std::sscanf(line.c_str(), " %*d: %*8x:%4x %*8x:%*4x %2x", &localPort, &state) == 2 && localPort >= 23456 &&
            localPort <= 23556) {
            // State 06 is TIME_WAIT. The kernel keeps such an entry for a while after a normal
            // close, when no process holds the socket any more. Any other state in this port range
            // means that a connection was left open or is still closing.
            EXPECT_EQ(state, 0x06u) << "TCP port " << localPort << " still in use: " << line;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// One device.

TEST(UnattendedOneDevice, UpgradesAndVerifiesWithAnOrderedLogFreeOfSecrets)
{
    auto device = StartDevice("127.0.0.2");
    std::string log = MadePackages().folder + "/one.json";
    ToolRun run = RunTool({"--device", "127.0.0.2", "--password-file", PasswordFile(), "--yes", "--log", log});
    // ASSERT ends the test here, because the log and transcript checks below would only add noise
    // after a failed run.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("upgraded Teloq-4400 at 127.0.0.2 from 4.1.10 to 4.1.15"), std::string::npos) << run.out;
    // Comparing whole vectors checks the number and the content together: exactly one complete
    // download, and its digest is that of the target image.
    EXPECT_EQ(DownloadedDigests(device->Transcript()), std::vector<std::string>{Sha256Hex(MadePackages().target)});

    auto events = ReadLog(log);
    std::vector<std::string> expected = {"start",           "stage:warning",    "stage:address",   "stage:connecting",
                                         "stage:password",  "stage:connecting", "stage:confirm",   "device_identity",
                                         "upgrade_request", "stage:waiting",    "transfer_start",  "transfer_progress",
                                         "transfer_end",    "settling",         "stage:verifying", "verification",
                                         "outcome"};
    // The Waiting dialog (the listener's thread) and the upgrade request (the main thread) come in
    // either order.
    std::vector<std::string> seen = Folded(EventNames(events));
    // The pair is put into the order of the expected list only when the two names are direct
    // neighbours. "stage:waiting", "upgrade_request", "transfer_start" becomes "upgrade_request",
    // "stage:waiting", "transfer_start", while any other disorder stays and fails the comparison.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        if (seen[i - 1] == "stage:waiting" && seen[i] == "upgrade_request") {
            std::swap(seen[i - 1], seen[i]);
        }
    }
    EXPECT_EQ(seen, expected);
    for (const auto& event : events) {
        EXPECT_EQ(event.at("device"), "127.0.0.2");
        EXPECT_TRUE(std::regex_match(event.at("time"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
        if (event.at("event") == "device_identity") {
            EXPECT_EQ(event.at("software_version"), "4.1.10");
            EXPECT_EQ(event.at("product_name"), "Teloq-4400");
            EXPECT_FALSE(event.at("serial_number").empty());
            EXPECT_FALSE(event.at("mac_address").empty());
            EXPECT_FALSE(event.at("hardware_version").empty());
        }
        if (event.at("event") == "transfer_start") {
            // The peer served is the device, from the port it sent its read request from.
            EXPECT_EQ(event.at("peer_address"), "127.0.0.2");
            EXPECT_NE(device->Transcript().find("from=127.0.0.2:" + event.at("peer_port") + " "), std::string::npos)
                << event.at("peer_port") << "\n"
                << device->Transcript();
        }
        if (event.at("event") == "transfer_end") {
            // The capital T comes from Python, since ReadLog turns the JSON value into text with
            // str().
            EXPECT_EQ(event.at("complete"), "True");
            EXPECT_EQ(event.at("bytes"), std::to_string(MadePackages().target.size()));
        }
        if (event.at("event") == "outcome") {
            EXPECT_EQ(event.at("status"), "0");
            EXPECT_EQ(event.at("version_after"), TargetVersion);
        }
    }
    // Times never go backwards.
    for (std::size_t i = 1; i < events.size(); ++i) {
        // The times are compared as strings. That gives the order in time because the pattern
        // checked above has a fixed width and runs from the year down to the millisecond. Two
        // events may share a millisecond, hence less or equal.
        EXPECT_LE(events[i - 1].at("time"), events[i].at("time"));
    }

    std::string everything = ReadFile(log) + run.out + run.err;
    EXPECT_EQ(everything.find(Password), std::string::npos);
    std::vector<std::string> responses = DigestResponses(device->Transcript());
    // This also guards the loop below, which would pass without checking anything if no response
    // had been found in the transcript.
    EXPECT_GE(responses.size(), 2u);  // the query and the upgrade request at least
    for (const std::string& response : responses) {
        EXPECT_EQ(everything.find(response), std::string::npos) << "the Digest response is in the output";
    }
    // The scheme's name must be missing as well, so a logged authorization header would be noticed
    // even if its response value were cut out.
    EXPECT_EQ(everything.find("Digest"), std::string::npos);
    ExpectPortsReleased();
}

TEST(UnattendedOneDevice, PasswordFromTheEnvironment)
{
    auto device = StartDevice("127.0.0.2");
    ToolRun run =
        ToolProcess(MadePackages().single, {"--device", "127.0.0.2", "--dry-run"}, {{"TELOQ_PASSWORD", Password}})
            .Wait(60);
    EXPECT_EQ(run.status, 0) << run.err;
    // Exit status 0 alone would not show that the password was used. The device's own record shows
    // that it accepted the login.
    EXPECT_NE(device->Transcript().find("auth=ok"), std::string::npos);
}

TEST(UnattendedOneDevice, TheGenericToolRunsThePackageItIsGiven)
{
    auto device = StartDevice("127.0.0.2");
    // Here the package is the first argument of a separate executable, while the other tests start
    // the package itself as the program.
    ToolRun run = ToolProcess(TELOQ_UPGRADE, {MadePackages().single, "--device", "127.0.0.2", "--password-file",
                                              PasswordFile(), "--dry-run"})
                      .Wait(60);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("dry run: would upgrade Teloq-4400 at 127.0.0.2 from 4.1.10 to 4.1.15"), std::string::npos)
        << run.out;
    // Without one, it has no image to offer: the tool's own failure, status 1.
    run =
        ToolProcess(TELOQ_UPGRADE, {"--device", "127.0.0.2", "--password-file", PasswordFile(), "--dry-run"}).Wait(60);
    EXPECT_EQ(run.status, 1) << run.err;
    // The whole of standard error is compared, so a second message or a warning would fail the
    // test too.
    EXPECT_EQ(run.err, "Upgrade Failed: No firmware image in this package\n");
}

TEST(UnattendedOneDevice, DryRunAndNoYesSendNoUpgradeRequest)
{
    struct Case {
        std::vector<std::string> options;
        std::string said;
    };
    const Case cases[] = {
        {{"--dry-run"}, "dry run: would upgrade Teloq-4400 at 127.0.0.2 from 4.1.10 to 4.1.15"},
        {{}, "not upgraded without --yes: would upgrade Teloq-4400 at 127.0.0.2 from 4.1.10 to 4.1.15"},
    };
    for (const Case& c : cases) {
        // Each case gets a new device, so its transcript holds the requests of that one run and
        // the searches for missing requests can't be upset by the case before.
        auto device = StartDevice("127.0.0.2");
        std::vector<std::string> args = {"--device", "127.0.0.2", "--password-file", PasswordFile(), "--log", "-"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ToolRun run = RunTool(args, 60);
        EXPECT_EQ(run.status, 0) << run.err;
        // With the log on standard output the person's line goes to standard error.
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // The identity event shows that the run got as far as reading the device. Without it the
        // missing upgrade request below could simply mean that the tool gave up early.
        EXPECT_NE(run.out.find("\"event\":\"device_identity\""), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("upgrade_request"), std::string::npos) << run.out;
        std::string transcript = device->Transcript();
        EXPECT_NE(transcript.find("GET /admin/advanced auth=ok"), std::string::npos) << transcript;
        EXPECT_EQ(transcript.find("/admin/upgrade"), std::string::npos) << transcript;
        EXPECT_EQ(transcript.find("tftp"), std::string::npos) << transcript;
        device.reset();
    }
}

// Each fault of a device, its outcome and exit status, and the failure text on standard error.
struct FaultCase {
    // The name has three uses: the test's suffix in GoogleTest, the name of the log file and the
    // text printed on failure. It must be unique and consist of letters, digits and underscores.
    const char* name;
    std::vector<std::string> deviceOptions;  // empty with noDevice
    bool noDevice;
    bool twoStage;
    // These come after the common options. "--timeout 3" keeps a case with a silent device short,
    // and the same 3 s must then appear in its stderrText.
    std::vector<std::string> toolOptions;
    int status;
    std::string stderrText;  // "" for success
    int downloads;           // complete images the device received
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// FaultCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnattendedFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(UnattendedFault, OutcomeAndStatus)
{
    const FaultCase& c = GetParam();
    std::unique_ptr<DeviceRun> device;
    // Without a device the pointer stays null, and the check of it further down then skips the
    // transcript.
    if (!c.noDevice) {
        device = StartDevice("127.0.0.2", c.deviceOptions);
    }
    std::string log = MadePackages().folder + "/" + c.name + ".json";
    std::vector<std::string> args = {"--device", "127.0.0.2", "--password-file", PasswordFile(), "--yes", "--log", log};
    args.insert(args.end(), c.toolOptions.begin(), c.toolOptions.end());
    ToolRun run = RunTool(args, 200, c.twoStage ? MadePackages().twoStage : MadePackages().single);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Both branches compare the complete text. They are separate because success must print
    // nothing at all, while adding the line end to an empty stderrText would ask for one empty
    // line.
    if (c.stderrText.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(run.err, c.stderrText + "\n");
    }
    auto events = ReadLog(log);
    // This has to be an ASSERT, as back() on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().at("event"), "outcome");
    // The log must end with an outcome for failures as well, and its status must be the one the
    // process exited with, so a script may rely on either.
    EXPECT_EQ(events.back().at("status"), std::to_string(c.status));
    if (device) {
        std::vector<std::string> digests = DownloadedDigests(device->Transcript());
        EXPECT_EQ(static_cast<int>(digests.size()), c.downloads) << device->Transcript();
        // For the two-stage package the order matters: first the transition image, then the
        // target. The size is checked first because an unequal count has only been reported above,
        // not stopped the test.
        if (c.twoStage && digests.size() == 2) {
            EXPECT_EQ(digests[0], Sha256Hex(MadePackages().transition));
        }
        // The last complete image must be the target even in failing cases. In VersionMismatch the
        // device gets the whole image and the run still ends with 1, because the device then
        // reports 4.1.16 instead of 4.1.15.
        if (!digests.empty()) {
            EXPECT_EQ(digests.back(), Sha256Hex(MadePackages().target));
        }
        EXPECT_EQ(ReadFile(log).find(Password), std::string::npos);
    }
    ExpectPortsReleased();
}

// Status and downloads vary independently. A refused password gives 1 with no image, a wrong
// version afterwards gives 1 with one image, and a device still down at the verification gives 3
// with one image, since its version could not be checked.
INSTANTIATE_TEST_SUITE_P(
    Faults, UnattendedFault,
    ::testing::Values(FaultCase{"WrongPassword",
                                {"--password", "another"},
                                false,
                                false,
                                {},
                                1,
                                "the device refused the password for user \"admin\"",
                                0},
                      FaultCase{"NeverAnswers",
                                {"--fault", "never-answer"},
                                false,
                                false,
                                {"--timeout", "3"},
                                1,
                                "no answer from the device within 3 s",
                                0},
                      FaultCase{
                          "NothingAtTheAddress", {}, true, false, {}, 1, "Upgrade Failed: No Response From Teloq", 0},
                      FaultCase{"VersionMismatch",
                                {"--report-version", "4.1.16"},
                                false,
                                false,
                                {},
                                1,
                                "Upgrade Failed: Version not matching",
                                1},
                      FaultCase{"StopsAcknowledging",
                                {"--stop-ack-after", "40"},
                                false,
                                false,
                                {},
                                1,
                                "Upgrade Failed: Firmware Upload Incomplete",
                                0},
                      FaultCase{"TwoStage",
                                {"--firmware-version", "2.0.9", "--needs-transition", "--transition-version", "3.1.4"},
                                false,
                                true,
                                {},
                                0,
                                "",
                                2},
                      FaultCase{"DownDuringTheVerification",
                                {"--restart-seconds", "60"},
                                false,
                                false,
                                {},
                                3,
                                "Upgrade Failed: No Response From Teloq after upgrade, version not checked",
                                1},
                      FaultCase{"NeverFetches",
                                {"--never-fetch"},
                                false,
                                false,
                                {"--timeout", "3"},
                                1,
                                "the device did not ask for the firmware within 3 s",
                                0}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The answerer refuses to guess: a dialog it has no answer for ends the run with 2 and its text.
TEST(UnattendedRefusal, ADialogWithoutAnAnswerEndsWithStatus2AndItsText)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shown;  // texts of the dialog on standard error
    };
    const Case cases[] = {
        {{"--device", "127.0.0.2", "--yes"},
         {"the device asks for a password and none was given", "Enter Password Information",
          "This Teloq requires a password", "[OK]"}},
        {{"--device", "0.0.0.0", "--yes"}, {"Error: Invalid IP Address"}},
        {{"--device", "127.0.0.2", "--yes", "--pc-address", "127.0.0.9", "--password-file", PasswordFile()},
         {"the PC address 127.0.0.9 is not offered", "Teloq-4400 Firmware Upgrade",
          "Please enter IP address of your Teloq:", "Version 4.1.15"}},
    };
    for (const Case& c : cases) {
        auto device = StartDevice("127.0.0.2");
        ToolRun run = RunTool(c.args, 60);
        EXPECT_EQ(run.status, 2) << run.err;
        for (const std::string& text : c.shown) {
            // The dialog is checked piece by piece, so its layout may change as long as the title,
            // the text and the buttons named here are still shown.
            EXPECT_NE(run.err.find(text), std::string::npos) << "missing \"" << text << "\" in: " << run.err;
        }
        // Although all three cases pass --yes, none may reach the upgrade request.
        EXPECT_EQ(device->Transcript().find("/admin/upgrade"), std::string::npos);
        device.reset();
    }
}

TEST(UnattendedUsage, WrongOptionsEndWithStatus2BeforeAnyDialog)
{
    const std::string list = MadePackages().folder + "/usage.csv";
    // This list is valid, so in the cases that use it the wrong option is the one thing that can
    // end the run.
    WriteFile(list, "127.0.0.2\n");
    WriteFile(MadePackages().folder + "/bad.csv", "127.0.0.2\nnot-an-address\n");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    // The values 0 and 101 lie just outside the range from 1 to 100, and 256 just above the
    // largest byte of an address. "10*1*0*123" has good numbers but wrong separators. No device is
    // started, as these runs must end before they contact one.
    const Case cases[] = {
        {{"--device", "127.0.0.2", "--password", Password}, "unknown option --password"},
        {{"--device", "127.0.0.2", "--yes", "--dry-run"}, "--yes and --dry-run exclude each other"},
        {{"--device", "127.0.0.256"}, "--device needs an address A.B.C.D"},
        {{"--device", "10*1*0*123"}, "--device needs an address A.B.C.D"},
        {{"--yes"}, "need --device or --devices"},
        {{"--device", "127.0.0.2", "--devices", list}, "exclude each other"},
        {{"--device", "127.0.0.2", "--parallel", "4"}, "go with --devices"},
        {{"--devices", list, "--parallel", "101"}, "--parallel needs a number from 1 to 100"},
        {{"--devices", list, "--parallel", "0"}, "--parallel needs a number from 1 to 100"},
        {{"--devices", list, "--report", "r.txt"}, "--report needs a file ending in .csv or .json"},
        {{"--devices", list, "--log", "-"}, "with --devices the log goes to a file"},
        {{"--devices", MadePackages().folder + "/bad.csv"}, "bad.csv line 2: expected address[,user[,password file]]"},
        {{"--devices", MadePackages().folder + "/missing.csv"}, "cannot read the device list"},
        {{"--device", "127.0.0.2", "--password-file", "/nonexistent/pw"}, "cannot read the password file"},
        {{"--device", "127.0.0.2", "--timeout", "0"}, "--timeout needs a number of seconds"},
        {{"a.pkg", "b.pkg", "--device", "127.0.0.2"}, "one PACKAGE at most"},
    };
    for (const Case& c : cases) {
        ToolRun run = RunTool(c.args, 10);
        EXPECT_EQ(run.status, 2) << c.args[0] << " " << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // Standard output must stay empty, so a caller that reads results from it gets nothing to
        // misread after a usage error.
        EXPECT_EQ(run.out, "");
    }
}

// ---------------------------------------------------------------------------------------------
// Many devices.

struct FleetDeviceCase {
    std::vector<std::string> deviceOptions;  // {"none"}: nothing at that address
    std::string csvExtra;                    // after the address on its line
    // The status of this one device in the report. The exit status of the whole fleet run is a
    // different value, which each test checks by itself.
    int status;
    std::string result;
    // Empty means that the message is not compared, not that it must be empty.
    std::string message;
    int downloads;
};

// A fleet: devices on 127.0.0.2 upwards, the list file, the tool's run, the report read back.
struct FleetRun {
    // Entry i belongs to the same device as addresses[i] and entry i of the cases. It is null
    // where nothing runs, so test it before reading a transcript. The fleet owns the devices, so
    // it must outlive the last look at them.
    std::vector<std::unique_ptr<DeviceRun>> devices;
    std::vector<std::string> addresses;
    std::string listPath;
    std::string reportPath;
    std::string logPath;
};

// This starts the devices and writes the list but doesn't run the tool, so the caller chooses the
// options and whether to wait for the end or step in.
FleetRun StartFleet(const std::string& name, const std::vector<FleetDeviceCase>& cases)
{
    FleetRun fleet;
    fleet.listPath = MadePackages().folder + "/" + name + ".csv";
    fleet.reportPath = MadePackages().folder + "/" + name + "-report.json";
    fleet.logPath = MadePackages().folder + "/" + name + "-log.json";
    std::string list = "address,user,password_file\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string address = "127.0.0." + std::to_string(i + 2);
        fleet.addresses.push_back(address);
        if (cases[i].deviceOptions != std::vector<std::string>{"none"}) {
            fleet.devices.push_back(StartDevice(address, cases[i].deviceOptions));
        } else {
            // The null pointer holds the place. Without it the devices after this one would be
            // matched with the wrong address and case.
            fleet.devices.push_back(nullptr);
        }
        // An empty csvExtra leaves a bare address, and the user and password then come from the
        // tool's defaults and options. With ",root,FILE" the line names its own user and password
        // file.
        list += address + cases[i].csvExtra + "\n";
    }
    WriteFile(fleet.listPath, list);
    return fleet;
}

// The report's entries by device, through Python's JSON parser.
std::map<std::string, std::map<std::string, std::string>> ReadReport(const std::string& path)
{
    // The array is rewritten as one object a line so that ReadLog can read it, and the values
    // follow the same rules as log fields. Each call overwrites this file.
    std::string lines = MadePackages().folder + "/report-lines.json";
    std::string command =
        "/usr/bin/python3 -c 'import json,sys\nfor o in json.load(open(sys.argv[1])): print(json.dumps(o))' " + path +
        " > " + lines;
    EXPECT_EQ(std::system(command.c_str()), 0) << "the report is not a JSON array: " << ReadFile(path);
    std::map<std::string, std::map<std::string, std::string>> report;
    for (auto& entry : ReadLog(lines)) {
        // Two entries for one device would fall together into one here. The tests therefore
        // compare the size of the map with the number of devices, which shows a missing entry as
        // well as a doubled one.
        report[entry["device"]] = entry;
    }
    return report;
}

TEST(UnattendedFleet, TenDevicesSomeFaultyEachOutcomeRightAndTheOthersGoOn)
{
    const std::string ownPassword = MadePackages().folder + "/own-password";
    WriteFile(ownPassword, "own-secret\n");
    std::vector<FleetDeviceCase> cases = {
        {{}, "", 0, "upgraded", "upgraded Teloq-4400 at 127.0.0.2 from 4.1.10 to 4.1.15", 1},
        {{"--password", "another"}, "", 1, "failed", "the device refused the password for user \"admin\"", 0},
        {{"--user", "root", "--password", "own-secret"}, ",root," + ownPassword, 0, "upgraded", "", 1},
        {{"--fault", "never-answer"}, "", 1, "failed", "no answer from the device within 5 s", 0},
        {{"--report-version", "4.1.16"}, "", 1, "failed", "Upgrade Failed: Version not matching", 1},
        {{"none"}, "", 1, "failed", "Upgrade Failed: No Response From Teloq", 0},
        {{"--stop-ack-after", "40"}, "", 1, "failed", "Upgrade Failed: Firmware Upload Incomplete", 0},
        {{"--firmware-version", "2.0.9", "--needs-transition", "--transition-version", "3.1.4"},
         "",
         0,
         "upgraded",
         "",
         2},
        {{"--restart-seconds", "60"}, "", 3, "unverified", "", 1},
        {{}, "", 0, "upgraded", "", 1},
    };
    FleetRun fleet = StartFleet("ten", cases);
    // All ten run at once, so a faulty device is busy failing while the good ones are upgraded.
    // The timeout of 5 s is the one named in the expected message of the silent device. All get
    // the two-stage package, but only the device with 2.0.9 is expected to fetch both images.
    ToolRun run = RunTool({"--devices", fleet.listPath, "--password-file", PasswordFile(), "--yes", "--parallel", "10",
                           "--timeout", "5", "--report", fleet.reportPath, "--log", fleet.logPath},
                          240, MadePackages().twoStage);
    // Four devices end with 0, five with 1 and one with 3. The fleet as a whole ends with 1.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    auto report = ReadReport(fleet.reportPath);
    ASSERT_EQ(report.size(), cases.size()) << ReadFile(fleet.reportPath);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string& address = fleet.addresses[i];
        // The index operator creates an empty entry for an unknown address, so a missing device
        // shows up as failed comparisons and not as an exception.
        auto& entry = report[address];
        EXPECT_EQ(entry["status"], std::to_string(cases[i].status)) << address << " " << entry["message"];
        EXPECT_EQ(entry["result"], cases[i].result) << address;
        if (!cases[i].message.empty()) {
            EXPECT_EQ(entry["message"], cases[i].message) << address;
        }
        if (cases[i].status == 0) {
            EXPECT_EQ(entry["version_after"], TargetVersion) << address;
        }
        // The summary table has the device's line with its outcome.
        EXPECT_TRUE(std::regex_search(run.out, std::regex("\n" + std::regex_replace(address, std::regex("\\."), "\\.") +
                                                          " +[^\n]* " + cases[i].result + " ")))
            << address << "\n"
            << run.out;
        // The address where nothing was started has no transcript to read.
        if (fleet.devices[i]) {
            std::vector<std::string> digests = DownloadedDigests(fleet.devices[i]->Transcript());
            EXPECT_EQ(static_cast<int>(digests.size()), cases[i].downloads) << address;
            if (!digests.empty()) {
                EXPECT_EQ(digests.back(), Sha256Hex(MadePackages().target)) << address;
            }
        }
    }
    EXPECT_NE(run.out.find("4.1.10 \u2192 4.1.15"), std::string::npos) << run.out;
    // The line ends on both sides make this match a complete line. The 4 are the devices with
    // status 0: the first, third, eighth and tenth.
    EXPECT_NE(run.out.find("\n4 of 10 succeeded\n"), std::string::npos) << run.out;
    // The log holds every device's events, each line whole, none with a password.
    auto events = ReadLog(fleet.logPath);
    std::set<std::string> logged;
    for (auto& event : events) {
        logged.insert(event["device"]);
    }
    // Ten different addresses must appear, so the one where nothing answers has to be logged too.
    EXPECT_EQ(logged.size(), cases.size());
    std::string log = ReadFile(fleet.logPath);
    EXPECT_EQ(log.find(Password), std::string::npos);
    EXPECT_EQ(log.find("own-secret"), std::string::npos);
    ExpectPortsReleased();
}

TEST(UnattendedFleet, FiftyDevicesAtOnceAllUpgraded)
{
    // The vector constructor makes 50 copies of one case. They differ only in the address that
    // StartFleet derives from their position.
    std::vector<FleetDeviceCase> cases(50, FleetDeviceCase{{}, "", 0, "upgraded", "", 1});
    FleetRun fleet = StartFleet("fifty", cases);
    std::string csvReport = MadePackages().folder + "/fifty-report.csv";
    ToolRun run = RunTool({"--devices", fleet.listPath, "--password-file", PasswordFile(), "--yes", "--parallel", "50",
                           "--report", fleet.reportPath},
                          240);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    auto report = ReadReport(fleet.reportPath);
    ASSERT_EQ(report.size(), 50u);
    std::set<std::string> ports;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(report[fleet.addresses[i]]["result"], "upgraded")
            << fleet.addresses[i] << report[fleet.addresses[i]]["message"];
        std::string transcript = fleet.devices[i]->Transcript();
        EXPECT_EQ(DownloadedDigests(transcript), std::vector<std::string>{Sha256Hex(MadePackages().target)})
            << fleet.addresses[i];
        std::smatch port;
        // The port is taken from what the device was told in its upgrade request, so it is the
        // port on the wire and not one the tool merely claims in its log.
        if (std::regex_search(transcript, port, std::regex("upgrade tftp=127\\.0\\.0\\.1:([0-9]+)"))) {
            ports.insert(port[1]);
        }
    }
    // Each child on a TFTP port of its own, from 69 upwards.
    EXPECT_EQ(ports.size(), 50u);
    EXPECT_NE(ports.count("69"), 0u);
    EXPECT_NE(run.out.find("50 of 50 succeeded"), std::string::npos) << run.out;
    ExpectPortsReleased();
}

TEST(UnattendedFleet, CsvReport)
{
    std::vector<FleetDeviceCase> cases = {{{}, "", 0, "upgraded", "", 0}, {{"none"}, "", 1, "failed", "", 0}};
    FleetRun fleet = StartFleet("csv", cases);
    // The ending of the name goes with the format: this report is read as CSV, while the path that
    // StartFleet made ends in .json.
    std::string report = MadePackages().folder + "/csv-report.csv";
    ToolRun run =
        RunTool({"--devices", fleet.listPath, "--password-file", PasswordFile(), "--dry-run", "--report", report}, 60);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    std::string text = ReadFile(report);
    // Rows end with CR LF, so the text before the first such pair is the header row.
    EXPECT_EQ(text.substr(0, text.find("\r\n")),
              "device,user,status,result,version_before,version_after,seconds,cpu_seconds,max_rss_kib,message");
    // The leading line end ties the match to the start of a row. In a dry run version_before is
    // filled and version_after stays empty. The device that never answered has both empty.
    EXPECT_NE(text.find("\r\n127.0.0.2,admin,0,dry run,4.1.10,,"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n127.0.0.3,admin,1,failed,,,"), std::string::npos) << text;
    EXPECT_NE(text.find(",Upgrade Failed: No Response From Teloq\r\n"), std::string::npos) << text;
}

TEST(UnattendedFleet, CtrlCStartsNoMoreAndEndsTheRunningOnesEachReported)
{
    std::vector<FleetDeviceCase> cases(6, FleetDeviceCase{{}, "", 1, "", "", 0});
    FleetRun fleet = StartFleet("interrupted", cases);
    // ToolProcess is used directly because the run has to be signalled while it is going on, and
    // RunTool returns only after the end.
    ToolProcess tool(MadePackages().single, {"--devices", fleet.listPath, "--password-file", PasswordFile(), "--yes",
                                             "--parallel", "2", "--report", fleet.reportPath, "--log", fleet.logPath});
    // Interrupted once both running devices are in their settling wait.
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        std::string log = ReadFile(fleet.logPath);
        // The raw text is searched instead of calling ReadLog, because the last line may be half
        // written at this moment and would fail the JSON check there. The second search starts one
        // character after the first hit, so it finds another event.
        std::size_t first = log.find("\"event\":\"settling\"");
        if (first != std::string::npos && log.find("\"event\":\"settling\"", first + 1) != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(tool.Pid(), SIGINT);
    auto interrupted = Clock::now();
    ToolRun run = tool.Wait(60);
    // Ten seconds is well under the 30 s of the settling wait, so a tool that merely waited to the
    // end would not pass.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - interrupted).count(), 10.0);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    auto report = ReadReport(fleet.reportPath);
    ASSERT_EQ(report.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        auto& entry = report[fleet.addresses[static_cast<std::size_t>(i)]];
        EXPECT_EQ(entry["status"], "1");
        // With two at a time, the first two of the list are running when the signal comes and the
        // other four are still waiting for their turn.
        EXPECT_EQ(entry["result"], i < 2 ? "interrupted" : "not started") << entry["message"];
    }
    // The running ones ended through the tool's own Cancel, after their whole download.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(DownloadedDigests(fleet.devices[static_cast<std::size_t>(i)]->Transcript()).size(), 1u);
        EXPECT_NE(report[fleet.addresses[static_cast<std::size_t>(i)]]["message"].find("interrupted during settling"),
                  std::string::npos);
    }
    for (int i = 2; i < 6; ++i) {
        // The devices not started must have seen no HTTP request at all, so "not started" is
        // checked against the devices and not just read from the report.
        EXPECT_EQ(fleet.devices[static_cast<std::size_t>(i)]->Transcript().find("GET"), std::string::npos);
    }
    ExpectPortsReleased();
}

// ---------------------------------------------------------------------------------------------
// Text from outside, secrets, and who is served.

// A device's values that would steer a terminal or a spreadsheet: escape sequences (a title, a
// colour), a C1 control, a right-to-left override, UTF-8, an invalid byte, formula starters.
const std::string HostileProduct =
    "T\xc3\xa9loq \xe2\x86\x92 \x1b]2;pwned\x07\x1b[41mred\xc2\x9b"
    "1m\xe2\x80\xae\xe9";
// Only the last byte differs. A lone E9 is not valid UTF-8, so it comes back as EF BF BD, the
// replacement character U+FFFD. The literals are split before "1m" because a hexadecimal escape
// takes in all hexadecimal digits that follow it, and the 1 would be drawn into it.
const std::string HostileProductReadBack =
    "T\xc3\xa9loq \xe2\x86\x92 \x1b]2;pwned\x07\x1b[41mred\xc2\x9b"
    "1m\xe2\x80\xae\xef\xbf\xbd";
// Spreadsheets evaluate a cell that starts with an equals sign, so this would show as 3 if it were
// written into a CSV file unchanged.
const std::string FormulaVersion = "=1+2";

// The bytes that a terminal would act on: C0 controls but the line end (LF, or CR LF), DEL, C1
// controls as bytes or as UTF-8, the right-to-left override; "" when there is none.
std::string ControlBytesIn(const std::string& text)
{
    std::string found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed. Without the cast the bytes of é would be negative and would
        // count as below 0x20.
        unsigned char c = static_cast<unsigned char>(text[i]);
        // In UTF-8 the C1 controls U+0080 to U+009F are C2 80 to C2 9F. From C2 A0 on the
        // characters are printable or blank, so é, which is C3 A9, and a no-break space both pass.
        bool c1 = c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(text[i + 1]) < 0xa0;
        // A CR counts as a line end only right before an LF. On its own it sends the cursor back
        // to the start of the line, and later text could then overwrite what was shown. A tab is
        // not excepted and is reported.
        bool lineEnd = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        if ((c < 0x20 && !lineEnd) || c == 0x7f || c1 || text.compare(i, 3, "\xe2\x80\xae") == 0) {
            char hex[32];
            // Each find is noted as its byte and offset, so an ESC after one letter gives "1b@1 ".
            // A failed comparison with "" then shows what is left and where.
            std::snprintf(hex, sizeof hex, "%02x@%zu ", c, i);
            found += hex;
        }
    }
    return found;
}

TEST(UnattendedOutsideText, OneDeviceShowsItsValuesAsTextAndLogsThemAsUtf8)
{
    auto device = StartDevice("127.0.0.2", {"--product-name", HostileProduct, "--firmware-version", FormulaVersion});
    std::string log = MadePackages().folder + "/hostile-one.json";
    ToolRun run = RunTool({"--device", "127.0.0.2", "--password-file", PasswordFile(), "--dry-run", "--log", log}, 60);
    EXPECT_EQ(run.status, 0) << run.err;
    // On the terminal the ESC is replaced by U+FFFD, and the harmless rest "]2;pwned" stays
    // readable. The é and the arrow must come through unchanged.
    EXPECT_NE(run.out.find("dry run: would upgrade T\xc3\xa9loq \xe2\x86\x92 \xef\xbf\xbd]2;pwned"), std::string::npos)
        << run.out;
    EXPECT_EQ(ControlBytesIn(run.out + run.err), "") << run.out << run.err;
    // The log carries UTF-8 as it is (no \u00c3 for each byte) and reads back as the device sent it.
    std::string raw = ReadFile(log);
    EXPECT_NE(raw.find("\"product_name\":\"T\xc3\xa9loq \xe2\x86\x92 \\u001b]2;pwned\\u0007"), std::string::npos)
        << raw;
    EXPECT_EQ(ControlBytesIn(raw), "") << raw;
    bool identified = false;
    for (const auto& event : ReadLog(log)) {
        if (event.at("event") == "device_identity") {
            identified = true;
            EXPECT_EQ(event.at("product_name"), HostileProductReadBack);
            EXPECT_EQ(event.at("software_version"), FormulaVersion);
        }
    }
    // Without this flag a log that had no device_identity event would pass, since the comparisons
    // in the loop would never run.
    EXPECT_TRUE(identified) << raw;
}

TEST(UnattendedOutsideText, FleetLinesSummaryAndReportsNeutraliseADevicesValues)
{
    std::vector<FleetDeviceCase> cases = {
        {{"--product-name", HostileProduct, "--firmware-version", FormulaVersion}, "", 0, "dry run", "", 0},
        {{"--product-name", "-2+3", "--firmware-version", "@SUM(A1)"}, "", 0, "dry run", "", 0},
    };
    FleetRun fleet = StartFleet("hostile", cases);
    std::string csv = MadePackages().folder + "/hostile-report.csv";
    ToolRun run = RunTool({"--devices", fleet.listPath, "--password-file", PasswordFile(), "--dry-run", "--report", csv,
                           "--log", fleet.logPath},
                          60);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ControlBytesIn(run.out + run.err), "") << run.out << run.err;
    // In the table for the terminal the version stays =1+2, as no spreadsheet reads it there. The
    // plus signs and the bracket are escaped because they have a meaning in a regex.
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\n127\\.0\\.0\\.2 +=1\\+2 +dry run +[0-9.]+  dry run: would "
                                                      "upgrade T\xc3\xa9loq \xe2\x86\x92 \xef\xbf\xbd\\]2;pwned")))
        << run.out;
    std::string report = ReadFile(csv);
    EXPECT_EQ(ControlBytesIn(report), std::string()) << report;
    // An apostrophe is put before the value, which makes a spreadsheet take the cell as text.
    EXPECT_NE(report.find("\r\n127.0.0.2,admin,0,dry run,'=1+2,,"), std::string::npos) << report;
    EXPECT_NE(report.find("\r\n127.0.0.3,admin,0,dry run,'@SUM(A1),,"), std::string::npos) << report;
    // This cell starts with "dry run", so it is no formula, and the -2+3 and @SUM(A1) inside it
    // are expected without an apostrophe.
    EXPECT_NE(report.find(",dry run: would upgrade -2+3 at 127.0.0.3 from @SUM(A1) to 4.1.15\r\n"), std::string::npos)
        << report;

    std::string json = MadePackages().folder + "/hostile-report.json";
    run = RunTool({"--devices", fleet.listPath, "--password-file", PasswordFile(), "--dry-run", "--report", json}, 60);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::string raw = ReadFile(json);
    EXPECT_NE(raw.find("would upgrade T\xc3\xa9loq \xe2\x86\x92 \\u001b]2;pwned"), std::string::npos) << raw;
    auto entries = ReadReport(json);
    // JSON has no formulas, so the value comes back exactly as the device sent it, without the
    // apostrophe of the CSV form.
    EXPECT_EQ(entries["127.0.0.2"]["version_before"], FormulaVersion);
    EXPECT_EQ(entries["127.0.0.2"]["message"],
              "dry run: would upgrade " + HostileProductReadBack + " at 127.0.0.2 from =1+2 to 4.1.15");
}

// Every password reaches a fleet's child through a pipe: none is in a child's environment or on its
// command line, and each child still has the one it needs.
TEST(UnattendedSecrets, FleetChildrenHaveNoPasswordInTheirEnvironment)
{
    const std::string ownPassword = MadePackages().folder + "/own-password-env";
    WriteFile(ownPassword, "own-secret\n");
    chmod(ownPassword.c_str(), 0600);
    // The first device never answers, so its child stays alive for up to the 120 s timeout and can
    // be examined in /proc. The second uses the password from the tool's environment, the third
    // one from its own file.
    std::vector<FleetDeviceCase> cases = {
        {{"--fault", "never-answer"}, "", 1, "interrupted", "", 0},
        {{}, "", 0, "dry run", "", 0},
        {{"--password", "own-secret"}, ",admin," + ownPassword, 0, "dry run", "", 0},
    };
    FleetRun fleet = StartFleet("environment", cases);
    // The password is put into the environment of the parent on purpose, as its children would
    // inherit it if the tool did not take it out.
    ToolProcess tool(MadePackages().single,
                     {"--devices", fleet.listPath, "--dry-run", "--parallel", "3", "--report", fleet.reportPath,
                      "--log", fleet.logPath, "--timeout", "120"},
                     {{"TELOQ_PASSWORD", Password}});
    // The first device's child waits for an answer that never comes: it is looked at meanwhile.
    std::map<std::string, std::string> pids;
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline && pids.size() < 3) {
        std::istringstream lines(ReadFile(fleet.logPath));
        for (std::string line; std::getline(lines, line);) {
            std::smatch found;
            // A start line that is only half written doesn't match the pattern and is picked up on
            // a later turn, since the whole log is read again each time.
            if (std::regex_search(line, found,
                                  std::regex("\"device\":\"([0-9.]+)\",\"event\":\"start\".*\"pid\":([0-9]+)"))) {
                pids[found[1]] = found[2];
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The test can't go on without this number: the path under /proc would name no process, and
    // the searches below would run on nothing.
    ASSERT_EQ(pids.count("127.0.0.2"), 1u) << ReadFile(fleet.logPath);
    std::string environment = ReadFile("/proc/" + pids["127.0.0.2"] + "/environ");
    std::string command = ReadFile("/proc/" + pids["127.0.0.2"] + "/cmdline");
    // An empty text would satisfy the searches for a missing password as well, so the read must
    // first be shown to have given something.
    EXPECT_FALSE(environment.empty());
    EXPECT_EQ(environment.find("TELOQ_PASSWORD"), std::string::npos);
    EXPECT_EQ((environment + command).find(Password), std::string::npos);
    // The kernel separates the arguments in cmdline with NUL bytes. The NUL is added as a single
    // char because a C string would end at it. The child is given a path to its open descriptor 3
    // and not the password itself.
    EXPECT_NE(command.find(std::string("--password-file") + '\0' + "/dev/fd/3"), std::string::npos);
    // The others got their passwords all the same: they end their dry runs.
    auto outcomes = [&fleet] {
        std::string log = ReadFile(fleet.logPath);
        std::size_t count = 0;
        for (std::size_t at = log.find("\"event\":\"outcome\""); at != std::string::npos;
             at = log.find("\"event\":\"outcome\"", at + 1)) {
            ++count;
        }
        return count;
    };
    // The wait ends once two outcomes are logged, those of the devices that answer. The first
    // child is meant to be still waiting then.
    deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline && outcomes() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_NE(fleet.devices[i]->Transcript().find("auth=ok"), std::string::npos) << fleet.addresses[i];
    }
    // The silent device would hold the run for the rest of its timeout. The signal ends it early,
    // which is why its expected result is "interrupted".
    kill(tool.Pid(), SIGINT);
    ToolRun run = tool.Wait(60);
    auto report = ReadReport(fleet.reportPath);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(report[fleet.addresses[i]]["result"], cases[i].result) << report[fleet.addresses[i]]["message"];
    }
    EXPECT_EQ((ReadFile(fleet.logPath) + run.out + run.err).find(Password), std::string::npos);
}

TEST(UnattendedSecrets, APasswordFileOthersCanReadIsSaidAndTheRunGoesOn)
{
    struct Case {
        mode_t mode;
        bool fleet;
        bool warned;
    };
    // Read permission for the group (0640) or for others (0604) is enough for the warning, while
    // 0600 and 0400 give neither. One case of each outcome goes through a fleet list instead of
    // --password-file.
    const Case cases[] = {
        {0600, false, false}, {0400, false, false}, {0640, false, true},
        {0604, false, true},  {0644, true, true},   {0600, true, false},
    };
    const std::string file = MadePackages().folder + "/mode-password";
    const std::string warning =
        "teloq-upgrade: warning: other users can read the password file " + file + " (chmod 600 it)\n";
    for (const Case& c : cases) {
        auto device = StartDevice("127.0.0.2");
        // The file of the case before may have mode 0400, which an ordinary user can't open for
        // writing. Removing it lets WriteFile create a new one. On the first turn there may be
        // nothing to remove, so the result is not checked.
        unlink(file.c_str());
        WriteFile(file, Password + "\n");
        // The mode is set explicitly because that of a new file depends on the umask. It is an
        // ASSERT because a case with the wrong mode would prove nothing.
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        std::string list = MadePackages().folder + "/mode.csv";
        WriteFile(list, "127.0.0.2,admin," + file + "\n");
        ToolRun run = c.fleet ? RunTool({"--devices", list, "--dry-run"}, 60)
                              : RunTool({"--device", "127.0.0.2", "--password-file", file, "--dry-run"}, 60);
        EXPECT_EQ(run.status, 0) << std::oct << c.mode << " " << run.err;
        // Standard error must be the warning and nothing else, so the fleet run too has to say it
        // exactly once. Status 0 and the accepted login show that the file is used all the same.
        EXPECT_EQ(run.err, c.warned ? warning : "") << std::oct << c.mode << (c.fleet ? " fleet" : "");
        EXPECT_NE(device->Transcript().find("auth=ok"), std::string::npos) << std::oct << c.mode;
        device.reset();
    }
}

// The image goes to whoever asks with the right name, as the tool does, and the log says who: here
// a host beside the device (127.0.0.9) fetches it while the device itself is verified.
TEST(UnattendedServedPeer, APeerThatIsNotTheDeviceIsNamedInTheLog)
{
    auto device = StartDevice("127.0.0.2", {"--tftp-source", "127.0.0.9"});
    std::string log = MadePackages().folder + "/other-peer.json";
    ToolRun run = RunTool({"--device", "127.0.0.2", "--password-file", PasswordFile(), "--yes", "--log", log});
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch from;
    std::string transcript = device->Transcript();
    // The source port differs from run to run, so it is taken from the device's record of its read
    // request and then compared with the log.
    ASSERT_TRUE(std::regex_search(transcript, from, std::regex("tftp rrq [^\n]* from=127\\.0\\.0\\.9:([0-9]+) ")))
        << transcript;
    auto events = ReadLog(log);
    std::vector<std::string> names = EventNames(events);
    // EventNames returns one name for each event in the same order, so a position in names is also
    // the index in events. The list is not folded here, as that would shift the positions.
    auto start = std::find(names.begin(), names.end(), "transfer_start");
    ASSERT_NE(start, names.end());
    // The next element is read below, so it must exist. If transfer_start were the last event,
    // reading it would go past the end.
    ASSERT_NE(start + 1, names.end());
    EXPECT_EQ(*(start + 1), "peer_not_device");
    const auto& started = events[static_cast<std::size_t>(start - names.begin())];
    const auto& other = events[static_cast<std::size_t>(start - names.begin()) + 1];
    // Both events must name the same peer and port as the device's transcript, so a reader can
    // match them without guessing which transfer was meant.
    for (const auto* event : {&started, &other}) {
        EXPECT_EQ(event->at("peer_address"), "127.0.0.9");
        EXPECT_EQ(event->at("peer_port"), from[1].str());
        EXPECT_EQ(event->at("stage"), "target");
    }
    EXPECT_EQ(other.at("message"),
              "the image is served to 127.0.0.9:" + from[1].str() + ", not to the device 127.0.0.2");
    // One notice for the transfer is enough. A notice for each block would fail here.
    EXPECT_EQ(std::count(names.begin(), names.end(), "peer_not_device"), 1);
    // The other peer is reported but does not fail the run: the device itself was verified, so the
    // result is still "upgraded".
    EXPECT_EQ(events.back().at("result"), "upgraded");
}

}  // namespace
