// Whole upgrade runs against the simulated device while the network misbehaves during the TFTP
// transfer: datagrams lost, duplicated and reordered, and a flood from foreign senders.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/integration/faults/net_faults.h"
#include "tests/support/child_run.h"
#include "tests/support/device_process.h"
#include "tests/support/device_run.h"
#include "tests/support/whole_run.h"

namespace {

// The device answers HTTP on 127.0.0.5; its TFTP client sends from 127.0.0.5 too, or from 127.0.0.6
// when the relay stands between it and the tool (the relay then speaks to the tool from 127.0.0.5,
// so that the verification finds the device where the read request came from).
const char* const DeviceAddress = "127.0.0.5";
const char* const RelayedSource = "127.0.0.6";
constexpr int RelayPort = 6969;

// The transfer's give-up: 12 silent periods of 0.1, 0.2, ... 6.4 s (44.7 s of polls, each at least
// 1 ms), so the silence before "incomplete" lies between these bounds.
constexpr long ShortestGiveUpMs = 44000;
constexpr long LongestGiveUpMs = 56000;

struct TransferCase {
    const char* name;
    int lossEvery;       // one datagram in this many dropped on input and on output; 0: none
    bool relay;          // duplicate and reorder through the relay
    int floodPerSecond;  // foreign datagrams a second during the transfer; 0: none
    int stopAckAfter;    // the device stops acknowledging after this block; -1: never
    bool loseFinalAck;   // every ACK of the last block is dropped
    int imageSize;
    unsigned seed;
};

std::string Sha256Of(const ImageBytes& bytes)
{
    return Sha256HexOf(std::string(bytes.begin(), bytes.end()));
}

std::string Summary(const std::string& transcript)
{
    std::string events;
    std::vector<std::string> traces;
    std::size_t at = 0;
    while (at < transcript.size()) {
        std::size_t end = transcript.find('\n', at);
        if (end == std::string::npos) {
            end = transcript.size();
        }
        std::string line = transcript.substr(at, end - at);
        if (line.rfind("trace: ", 0) == 0) {
            traces.push_back(line);
        } else if (!line.empty()) {
            events += line + "\n";
        }
        at = end + 1;
    }
    std::size_t from = traces.size() > 20 ? traces.size() - 20 : 0;
    for (std::size_t i = from; i < traces.size(); ++i) {
        events += traces[i] + "\n";
    }
    return events;
}

void PrintTo(const TransferCase& c, std::ostream* out)
{
    *out << c.name;
}

class TransferFault : public ::testing::TestWithParam<TransferCase> {
protected:
    void SetUp() override
    {
        if (!InPrivateNetwork()) {
            GTEST_SKIP() << "needs a private network namespace (run through ctest)";
        }
    }
    void TearDown() override { ClearFirewall(); }
};

TEST_P(TransferFault, ImageArrivesIntactOrTheRunSaysIncomplete)
{
    const TransferCase& c = GetParam();
    static ImageBytes image;
    image = MakeImage("tlq4400", "4.1.15", c.imageSize, static_cast<int>(c.seed));
    ASSERT_EQ(image.size(), static_cast<std::size_t>(c.imageSize));
    const int blockCount = c.imageSize / 512 + 1;

    std::string rules;
    if (c.lossEvery > 0) {
        rules += LossRules(c.lossEvery);
    }
    if (c.loseFinalAck) {
        rules += DropAckRules(DeviceAddress, 69, blockCount);
    }
    if (c.relay) {
        rules += RedirectRules(RelayedSource, 69, "127.0.0.1", RelayPort);
    }
    std::string error;
    if (!rules.empty()) {
        ASSERT_TRUE(ApplyFirewall(rules, error)) << error;
    }
    std::unique_ptr<UdpRelay> relay;
    if (c.relay) {
        relay = std::make_unique<UdpRelay>("127.0.0.1", RelayPort, DeviceAddress, "127.0.0.1", 69, c.seed);
        ASSERT_TRUE(relay->ok());
    }

    std::vector<std::string> options = {
        "--address",         DeviceAddress, "--firmware-version", "4.1.10",
        "--restart-seconds", "1",           "--tftp-source",      c.relay ? RelayedSource : DeviceAddress};
    if (c.stopAckAfter >= 0) {
        options.insert(options.end(), {"--stop-ack-after", std::to_string(c.stopAckAfter)});
    }
    DeviceRun device(TELOQ_DEVICE, options);

    // The flood opens at full strength with the device's read request and lasts until the run is
    // over: a transfer on loopback lasts only milliseconds, so it must be there from its start.
    std::unique_ptr<Flooder> flood;
    if (c.floodPerSecond > 0) {
        flood = std::make_unique<Flooder>("127.0.0.9", DeviceAddress, "127.0.0.1", 69, blockCount, c.floodPerSecond);
        ASSERT_TRUE(flood->ok());
        flood->start(device.LogPath(), "tftp rrq");
    }

    ChildOptions childOptions;
    childOptions.timeLimitMs = 150000;
    // The tool's trace tells whether it saw every ACK. Under a flood it would write a line for each
    // stray datagram and so drain its socket far slower than the shipped tool: there the outcome
    // shown decides.
    childOptions.captureTrace = c.floodPerSecond == 0;
    ChildOutcome outcome = RunInChild([] { RunTool(image); }, [] { Person(PersonPlan{}); }, childOptions);
    const long floodSent = flood ? flood->counts.sent.load() : 0;
    const long fakeAcks = flood ? flood->counts.fakeAcks.load() : 0;
    flood.reset();
    const std::string& t = outcome.transcript;
    // The events and the tool's last trace lines: the whole trace of a long transfer is too much.
    const std::string events = Summary(t);

    ASSERT_TRUE(outcome.exited) << events;
    EXPECT_EQ(outcome.exitCode, 0) << events;
    ASSERT_GE(EventTime(t, "uploading"), 0) << events;
    ASSERT_GE(EventTime(t, "settling"), 0) << events;

    // Whatever reached the end of the device's download is the image, byte for byte.
    std::string log = device.Transcript();
    const std::string received = device.DownloadedSha256();
    const bool downloaded = !received.empty();
    if (downloaded) {
        EXPECT_EQ(received, Sha256Of(image)) << log;
    }

    const bool allAcked = childOptions.captureTrace
                              ? t.find("trace: All blocks ack'd") != std::string::npos
                              : t.find("box Upgrade Failed: Firmware Upload Incomplete") == std::string::npos;
    if (allAcked) {
        EXPECT_TRUE(downloaded) << log;
        EXPECT_NE(t.find("success 4.1.15"), std::string::npos) << events;
        EXPECT_EQ(t.find(" box "), std::string::npos) << events;
        EXPECT_NE(log.find("up version=4.1.15"), std::string::npos) << log;
    } else {
        // The tool gave up: only after the full silence, and it says so after the settling wait.
        long silence = EventTime(t, "settling") - std::max(EventTime(t, "acked", true), EventTime(t, "uploading"));
        EXPECT_GE(silence, ShortestGiveUpMs) << events;
        EXPECT_LE(silence, LongestGiveUpMs) << events;
        EXPECT_NE(t.find("box Upgrade Failed: Firmware Upload Incomplete"), std::string::npos) << events;
        EXPECT_EQ(t.find("success "), std::string::npos) << events;
    }
    if (c.stopAckAfter < 0 && c.lossEvery == 0 && !c.loseFinalAck) {
        EXPECT_TRUE(allAcked) << events;
    }
    if (c.loseFinalAck) {
        // The device has the whole image and leaves; the tool cannot know and gives up.
        EXPECT_TRUE(downloaded) << log;
        EXPECT_FALSE(allAcked) << events;
    }
    if (c.stopAckAfter >= 0) {
        // The silence began with the device's last ACK at the latest.
        EXPECT_FALSE(allAcked) << events;
        EXPECT_EQ(t.find("acked " + std::to_string((c.stopAckAfter + 1) * 512)), std::string::npos) << events;
    }
    if (relay) {
        EXPECT_GT(relay->counts.duplicated.load(), 0);
        EXPECT_GT(relay->counts.reordered.load(), 0);
    }
    // One row for the figures: the case and what it measured.
    std::string tried = std::to_string(c.imageSize) + "-byte image";
    if (c.lossEvery > 0) {
        tried += ", 1 in " + std::to_string(c.lossEvery) + " datagrams dropped each way (" +
                 std::to_string(DroppedDatagrams()) + " dropped)";
    }
    if (relay) {
        tried += ", relay: " + std::to_string(relay->counts.duplicated.load()) + " duplicated, " +
                 std::to_string(relay->counts.reordered.load()) + " overtaken";
    }
    if (c.floodPerSecond > 0) {
        tried += ", " + std::to_string(c.floodPerSecond) + " foreign datagrams/s (" + std::to_string(floodSent) +
                 " sent, " + std::to_string(fakeAcks) + " fake ACKs)";
    }
    if (c.loseFinalAck) {
        tried += ", every ACK of the last block dropped (" + std::to_string(DroppedDatagrams()) + ")";
    }
    if (c.stopAckAfter >= 0) {
        tried += ", device silent after block " + std::to_string(c.stopAckAfter);
    }
    std::printf("fault-figure %s | %s; transfer %s after %.1f s\n", c.name, tried.c_str(),
                allAcked ? "complete" : "incomplete",
                static_cast<double>(EventTime(t, "settling") - EventTime(t, "uploading")) / 1000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Network, TransferFault,
    ::testing::Values(
        // 10 % loss on input and on output; sizes around the block boundary, the final empty block.
        TransferCase{"Loss10PercentA", 10, false, 0, -1, false, 40000, 1},
        TransferCase{"Loss10PercentB", 10, false, 0, -1, false, 30720, 2},
        TransferCase{"Loss10PercentC", 10, false, 0, -1, false, 25601, 3},
        TransferCase{"DuplicatedAndReorderedA", 0, true, 0, -1, false, 40000, 4},
        TransferCase{"DuplicatedAndReorderedB", 0, true, 0, -1, false, 30720, 5},
        TransferCase{"LossDuplicatesAndReordering", 10, true, 0, -1, false, 15000, 6},
        // Foreign junk and fake ACKs; with loss, a DATA block the device never saw is acknowledged
        // by the flood sooner or later, so only the sender check keeps the image whole.
        TransferCase{"ForeignFlood", 0, false, 500, -1, false, 300000, 7},
        TransferCase{"ForeignFloodWithLoss", 10, false, 500, -1, false, 20000, 13},
        TransferCase{"HeavyForeignFlood", 0, false, 4000, -1, false, 300000, 8},
        // A flood must not shorten the time-out of a device that went silent.
        TransferCase{"SilentDeviceUnderFlood", 0, false, 1000, 3, false, 40000, 9},
        TransferCase{"SilentDeviceUnderHeavyFlood", 0, false, 4000, 3, false, 40000, 10},
        TransferCase{"SilentDeviceUnderOverwhelmingFlood", 0, false, 40000, 3, false, 40000, 14},
        TransferCase{"SilentDeviceWithoutFlood", 0, false, 0, 3, false, 40000, 11},
        // The device leaves after its final ACK, as device-like clients do, and that ACK is lost.
        TransferCase{"FinalAckLost", 0, false, 0, -1, true, 20000, 12}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
