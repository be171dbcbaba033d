// Whole upgrade runs in a child process with the headless backend against the simulated device in a
// private network, worked by the whole-run tests' person (tests/support/whole_run.h): from the
// warning dialog through the upgrade launch, the transfer, the settling wait (the clock shifted past
// it) and the verification, one and two stages.
#include "app/launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/firmware.h"
#include "app/query.h"
#include "app/startup.h"
#include "backends/headless/driver.h"
#include "package/sha256.h"
#include "platform/crt.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "tests/integration/tftp/transcript.h"
#include "tests/support/child_run.h"
#include "tests/support/sha256_hex.h"
#include "tests/support/simulated_device.h"
#include "tests/support/whole_run.h"
#include "tftp/listener.h"
#include "ui/failure.h"
#include "ui/resource_ids.h"

namespace {

std::string Sha256Hex(const std::vector<unsigned char>& bytes)
{
    return ::Sha256Hex(bytes.data(), bytes.size());
}

// The package of the child: its images (the transition image only in a two-stage package).
struct Package {
    ImageBytes target;
    ImageBytes transition;
    bool noLocalAddresses = false;  // this PC's address list is empty
};

struct RunCase {
    const char* name;
    const char* product;                         // product tag of the images
    const char* transitionVersion;               // "" for a single-stage package
    std::vector<std::string> device;             // options of the simulated device beyond its address and password
    std::vector<std::string> expected;           // transcript lines, in order
    std::vector<std::string> absent;             // transcript lines that must not appear
    std::vector<const char*> requestedSuffixes;  // the names the device fetched, in order
    const char* finalVersion;                    // the version the device runs at the end; null: still down
    bool noLocalAddresses = false;
};

// Test names show the case by its name.
inline void PrintTo(const RunCase& c, std::ostream* out)
{
    *out << c.name;
}

class WholeRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(WholeRun, FromTheWarningToTheEnd)
{
    const RunCase& c = GetParam();
    static Package package;
    package.target = MakeImage(c.product, "4.1.15", 753558, 1);
    package.transition =
        *c.transitionVersion != '\0' ? MakeImage(c.product, c.transitionVersion, 300000, 2) : ImageBytes{};
    package.noLocalAddresses = c.noLocalAddresses;
    ASSERT_FALSE(package.target.empty());
    ASSERT_EQ(package.transition.empty(), *c.transitionVersion == '\0');
    // The device answers slowly, byte by byte, and fetches only after its answer: so the Waiting
    // dialogs stay up long enough to be seen.
    // The case's own options replace these (the device takes each option once).
    const std::pair<const char*, std::string> defaults[] = {{"--address", "127.0.0.1"}, {"--password", "secret"},
                                                            {"--restart-seconds", "1"}, {"--product-tag", c.product},
                                                            {"--fault", "drip"},        {"--drip-ms", "1"}};
    std::vector<std::string> options = c.device;
    for (const auto& [name, value] : defaults) {
        if (std::find(c.device.begin(), c.device.end(), name) == c.device.end())
            options.insert(options.end(), {name, value});
    }
    SimulatedDevice device(options);
    ASSERT_TRUE(device.ok()) << device.Log();

    ChildOptions childOptions;
    childOptions.timeLimitMs = 120000;
    ChildOutcome outcome = RunInChild([] { RunTool(package.target, package.transition, package.noLocalAddresses); },
                                      [] {
                                          PersonPlan plan;
                                          plan.typedAddress = "127.0.0.1";
                                          plan.password = "secret";
                                          Person(plan);
                                      },
                                      childOptions);

    EXPECT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.transcript;
    InOrder(outcome.transcript, c.expected);
    for (const std::string& line : c.absent) {
        EXPECT_EQ(outcome.transcript.find(line), std::string::npos) << line << "\n" << outcome.transcript;
    }

    // What the device fetched: names announced with the PC's address (with an empty address list, the
    // address of the interface that reaches the device, never 0.0.0.0) and port 69, a new random part
    // for the second stage, and byte-identical images.
    std::string log = device.Log();
    const std::string announced = "upgrade tftp=127.0.0.1:69 name=/teloq";
    std::vector<std::string> randoms;
    std::vector<std::string> suffixes;
    for (std::size_t at = log.find(announced); at != std::string::npos; at = log.find(announced, at + 1)) {
        std::size_t hex = at + announced.size();
        std::size_t dot = log.find(".bi", hex);
        ASSERT_NE(dot, std::string::npos) << log;
        randoms.push_back(log.substr(hex, dot - hex));
        suffixes.push_back(log.substr(dot + 1, 3));
        EXPECT_EQ(randoms.back().find_first_not_of("0123456789abcdef"), std::string::npos) << log;
        EXPECT_LE(randoms.back().size(), 4u) << log;
    }
    ASSERT_EQ(suffixes.size(), c.requestedSuffixes.size()) << log;
    for (std::size_t i = 0; i < suffixes.size(); ++i) {
        EXPECT_EQ(suffixes[i], c.requestedSuffixes[i]) << log;
    }
    if (randoms.size() == 2) {
        EXPECT_NE(randoms[0], randoms[1]) << log;
    }
    std::vector<std::string> served;
    if (!package.transition.empty() && suffixes.size() == 2) {
        served.push_back(Sha256Hex(package.transition));
    }
    served.push_back(Sha256Hex(package.target));
    std::vector<std::string> lines;
    for (const std::string& sha : served) {
        lines.push_back("sha256=" + sha);
    }
    InOrder(log, lines);
    if (c.finalVersion != nullptr) {
        EXPECT_NE(log.find(std::string("up version=") + c.finalVersion), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WholeRun,
    ::testing::Values(
        RunCase{"SingleStageAdapter",
                "tlq4400",
                "",
                {"--firmware-version", "4.1.10"},
                {"warning", "address 101", "password", "confirm 103", "waiting with text", "uploading",
                 "Updating Target Firmware to Teloq@127.0.0.1", "success 4.1.15 | Teloq@127.0.0.1 Upgrade Successful!"},
                {"box ", "returned"},
                {"bi1"},
                "4.1.15"},
        RunCase{"VersionNotMatching",
                "tlq4400",
                "",
                {"--firmware-version", "4.1.10", "--report-version", "4.1.16"},
                {"confirm 103", "uploading", "Updating Target Firmware to Teloq@127.0.0.1",
                 "box Upgrade Failed: Version not matching"},
                {"success ", "returned"},
                {"bi1"},
                "4.1.16"},
        RunCase{"PhoneIsNotCompared",
                "lOrV300",
                "",
                {"--firmware-version", "1.0", "--report-version", "2.0"},
                {"address 305", "confirm 103", "uploading", "success 2.0 | Teloq@127.0.0.1 Upgrade Successful!"},
                {"box ", "returned"},
                {"bi1"},
                "2.0"},
        RunCase{"NoAnswerToTheVerification",
                "tlq4400",
                "",
                {"--firmware-version", "4.1.10", "--restart-seconds", "120"},
                {"confirm 103", "uploading", "Updating Target Firmware to Teloq@127.0.0.1",
                 "box " NoAnswerAfterUpgradeFailure},
                {"success ", "returned"},
                {"bi1"},
                nullptr},
        RunCase{"TwoStagesThroughTheTransitionImage",
                "tlq4400",
                "4.0.0",
                {"--firmware-version", "3.9.0", "--needs-transition", "--transition-version", "4.0.0"},
                {"confirm 304", "waiting with text", "uploading", "Updating Transition Firmware to Teloq@127.0.0.1",
                 "waiting without text", "uploading", "Updating Target Firmware to Teloq@127.0.0.1",
                 "success 4.1.15 | Teloq@127.0.0.1 Upgrade Successful!"},
                {"box ", "returned"},
                {"bi0", "bi1"},
                "4.1.15"},
        RunCase{"TwoStagePackageWhoseDeviceNeedsNoTransition",
                "tlq4400",
                "4.0.0",
                {"--firmware-version", "4.0.5"},
                {"confirm 103", "waiting with text", "uploading", "Updating Target Firmware to Teloq@127.0.0.1",
                 "success 4.1.15 | Teloq@127.0.0.1 Upgrade Successful!"},
                {"box ", "returned", "waiting without text"},
                {"bi0"},
                "4.1.15"},
        // The device fetches the image while it still holds the upgrade request open, past the
        // settling wait: the verification waits for that request to end.
        RunCase{"UpgradeRequestStillOpenAtTheVerification",
                "tlq4400",
                "",
                {"--firmware-version", "4.1.10", "--fault", "keep-open", "--hold-seconds", "5"},
                {"confirm 103", "uploading", "Updating Target Firmware to Teloq@127.0.0.1",
                 "success 4.1.15 | Teloq@127.0.0.1 Upgrade Successful!"},
                {"box ", "returned", "connecting while another request runs"},
                {"bi1"},
                "4.1.15"},
        RunCase{"EmptyAddressListAnnouncesTheInterfaceToTheDevice",
                "tlq4400",
                "",
                {"--firmware-version", "4.1.10"},
                {"address 101", "confirm 103", "uploading", "success 4.1.15 | Teloq@127.0.0.1 Upgrade Successful!"},
                {"box ", "returned"},
                {"bi1"},
                "4.1.15",
                true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
