// The transfer session against scripted TFTP clients on loopback, with the Uploading dialog on the
// headless backend.
#include "tftp/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/tftp/session_fixture.h"
#include "tests/integration/tftp/tftp_peer.h"
#include "tests/support/child_run.h"

using namespace tftp_peer;
using session_fixture::MakeImage;
using session_fixture::SessionResult;
using session_fixture::TraceCount;

namespace {

class TransferTest : public session_fixture::SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        ASSERT_GE(client.fd, 0);
    }
    void Start(const Bytes& image, bool target = true)
    {
        SessionTest::Start(image, client.address, client.port, target);
    }
    Outcome Serve(const Script& script) { return RunClient(client, server.address, server.port, script); }

    Peer client;
};

std::vector<Datagram> OfOpcode(const std::vector<Datagram>& all, std::uint16_t opcode)
{
    std::vector<Datagram> out;
    for (const Datagram& d : all) {
        if (d.Opcode() == opcode) {
            out.push_back(d);
        }
    }
    return out;
}

long long Ms(Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

struct SizeCase {
    std::uint32_t size;
    bool target;
    std::uint32_t blocks;
};

inline void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.size << (c.target ? " target" : " transition");
}

class TransferSizes : public TransferTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TransferSizes, ServesTheImageBlockByBlockAfterTheOptionAck)
{
    const SizeCase c = GetParam();
    Start(MakeImage(c.size, c.target ? 1 : 2), c.target);
    const std::string stage = c.target ? "Target" : "Transition";
    std::string beforeFirstAck;
    std::string afterFirstAck;
    int positionAfterFirstAck = -1;
    int high = -1;
    Script script;
    script.onDatagram = [&](const Datagram& d) {
        HWND dialog = headless::WaitForDialog(IDD_UPLOADING, 1000);
        if (d.Opcode() == 6 && beforeFirstAck.empty()) {
            beforeFirstAck = headless::Caption(dialog);
            high = headless::ProgressHigh(dialog, IDC_PROGRESS);
        }
        if (d.Opcode() == 3 && d.Block() == 1 && afterFirstAck.empty()) {
            afterFirstAck = headless::Caption(dialog);
            positionAfterFirstAck = headless::ProgressPosition(dialog, IDC_PROGRESS);
        }
    };
    Outcome out = Serve(script);

    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.file, served);
    ASSERT_FALSE(out.datagrams.empty());
    EXPECT_EQ(out.datagrams[0].bytes, ExpectedOptionAck(c.size));
    for (const Datagram& d : out.datagrams) {
        EXPECT_EQ(d.fromPort, server.port) << "answers come from the listening port";
    }
    std::vector<Datagram> data = OfOpcode(out.datagrams, 3);
    ASSERT_EQ(data.size(), c.blocks);
    for (std::size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(data[i].Block(), i + 1);
        EXPECT_EQ(data[i].bytes.size(), i + 1 < data.size() ? 516u : 4u + c.size % 512);
    }
    EXPECT_EQ(beforeFirstAck, "Uploading Firmware To Teloq");
    EXPECT_EQ(high, static_cast<int>(c.blocks));
    EXPECT_EQ(afterFirstAck,
              "Uploading " + stage + " Firmware to Teloq@127.0.0.1 0/" + std::to_string(c.size) + " Bytes");
    EXPECT_EQ(positionAfterFirstAck, 1);

    SessionResult r = Result();
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.caption, "Uploading " + stage + " Firmware to Teloq@127.0.0.1 " + std::to_string(c.size) + "/" +
                             std::to_string(c.size) + " Bytes");
    // The bar stands at its end (the last position, one past the block count, is clamped there).
    EXPECT_GE(r.position, static_cast<int>(c.blocks));
    EXPECT_FALSE(client.Receive(300)) << "nothing follows the final ACK";
    EXPECT_EQ(TraceCount("All blocks ack'd"), 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TransferSizes,
                         ::testing::Values(SizeCase{0, true, 1}, SizeCase{100, true, 1}, SizeCase{512, true, 2},
                                           SizeCase{1024, true, 3}, SizeCase{753558, true, 1472},
                                           SizeCase{1000, false, 2}),
                         [](const auto& info) {
                             return std::to_string(info.param.size) + (info.param.target ? "Target" : "Transition");
                         });

TEST_F(TransferTest, DuplicateAckSendsNothing)
{
    Start(MakeImage(2000, 4));
    ASSERT_TRUE(client.Receive(2000));  // OACK
    client.Send(server.address, server.port, Ack(0));
    ASSERT_TRUE(client.Receive(2000));  // block 1
    // Block 2 goes out after this ACK arrives, so its resend cannot come before 100 idle polls from now.
    Clock::time_point acked = Clock::now();
    client.Send(server.address, server.port, Ack(1));
    auto block2 = client.Receive(2000);
    ASSERT_TRUE(block2);
    ASSERT_EQ(block2->Block(), 2);
    // Duplicates in a burst, then one every half millisecond, while the server waits for ACK 2.
    for (int i = 0; i < 50; ++i) {
        client.Send(server.address, server.port, Ack(1));
    }
    for (int i = 0; i < 100; ++i) {
        client.Send(server.address, server.port, Ack(1));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // What comes next is block 2 again, and only when its silent period is over.
    auto again = client.Receive(2000);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, block2->bytes);
    EXPECT_GE(Ms(again->at - acked), 100);
    EXPECT_EQ(TraceCount("ReSend block 2"), 1);
    client.Send(server.address, server.port, Ack(2));
    Script rest;
    rest.firstBlock = 3;
    Outcome out = Serve(rest);
    EXPECT_TRUE(out.finished);
    EXPECT_TRUE(Result().complete);
}

TEST_F(TransferTest, AckFromAnotherPortIsIgnored)
{
    Peer other;
    Clock::time_point started = Clock::now();
    Start(MakeImage(700, 5));
    auto oack = client.Receive(2000);
    ASSERT_TRUE(oack);
    EXPECT_EQ(oack->Opcode(), 6);
    other.Send(server.address, server.port, Ack(0));
    // No block 1 for anybody: the OACK comes again after its silent period.
    auto next = client.Receive(2000);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Opcode(), 6);
    EXPECT_GE(Ms(next->at - started), 100);
    EXPECT_FALSE(other.Receive(0));
    char expected[64];
    std::snprintf(expected, sizeof expected, "Unknown source request in session: 7f000001:%u", other.port);
    EXPECT_EQ(TraceCount(expected), 1);
    HWND dialog = headless::WaitForDialog(IDD_UPLOADING, 1000);
    EXPECT_EQ(headless::ProgressPosition(dialog, IDC_PROGRESS), 0);

    client.Send(server.address, server.port, Ack(0));
    Script rest;
    rest.firstBlock = 1;
    Outcome out = Serve(rest);
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.file, served);
    EXPECT_TRUE(Result().complete);
}

// Datagrams that are not an accepted ACK do not count towards a silent period, whether they come in
// a burst or one by one while the server waits: they cannot bring the resend forward.
TEST_F(TransferTest, StrayDatagramsDoNotShortenTheSilentPeriod)
{
    Peer other;
    Clock::time_point started = Clock::now();
    Start(MakeImage(600, 6));
    auto oack = client.Receive(2000);
    ASSERT_TRUE(oack);
    EXPECT_EQ(oack->Opcode(), 6);
    const std::vector<Bytes> strays = {
        Error(8, "option rejected"),
        Request(1, "/teloq1a2b.bi1"),
        Bytes{},
        Bytes{0},
        Bytes{0, 4},
        Bytes{0, 4, 0},
        Bytes{0, 3, 0, 1, 9, 9},
        Bytes{0, 9, 0, 0},
    };
    // A burst, then one stray every 0.3 ms, arriving while the server waits.
    for (int i = 0; i < 40; ++i) {
        for (const Bytes& stray : strays) {
            client.Send(server.address, server.port, stray);
        }
        other.Send(server.address, server.port, Ack(0));
    }
    for (int i = 0; i < 200; ++i) {
        client.Send(server.address, server.port, strays[static_cast<std::size_t>(i) % strays.size()]);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    auto next = client.Receive(2000);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Opcode(), 6);
    EXPECT_GE(Ms(next->at - started), 100);
    client.Send(server.address, server.port, Ack(0));
    Script rest;
    rest.firstBlock = 1;
    Outcome out = Serve(rest);
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.file, served);
    EXPECT_TRUE(Result().complete);
}

// A client that rejects the option acknowledgement with ERROR: the OACK goes out 12 times, each
// silent period twice as long as the one before up to 6.4 s, then the transfer is incomplete.
TEST_F(TransferTest, ErrorForTheOptionAckEndsIncompleteAfterTwelveOptionAcks)
{
    Clock::time_point started = Clock::now();
    Start(MakeImage(5000, 7));
    std::vector<Datagram> oacks;
    Clock::time_point end = Clock::now() + std::chrono::seconds(70);
    while (Clock::now() < end && session.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        auto d = client.Receive(100);
        if (d) {
            EXPECT_EQ(d->bytes, ExpectedOptionAck(5000));
            oacks.push_back(*d);
            client.Send(server.address, server.port, Error(8, "unsupported option"));
        }
    }
    SessionResult r = Result();
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.caption, "Uploading Firmware To Teloq");
    ASSERT_EQ(oacks.size(), 12u);
    EXPECT_EQ(TraceCount("ReSend option ack"), 11);
    EXPECT_EQ(TraceCount("Timeout for ack; upgrade failed"), 1);
    // Each OACK goes out after the silent periods before it: 100, 200, 400, ... idle polls of at
    // least 1 ms, at most 6400.
    const long long periods[] = {100, 200, 400, 800, 1600, 3200, 6400, 6400, 6400, 6400, 6400};
    long long due = 0;
    std::vector<long long> gaps;
    for (std::size_t i = 1; i < oacks.size(); ++i) {
        due += periods[i - 1];
        EXPECT_GE(Ms(oacks[i].at - started), due) << "OACK " << i + 1;
        gaps.push_back(Ms(oacks[i].at - oacks[i - 1].at));
    }
    // The shape of the schedule, whatever one idle poll takes on a busy machine: doubling from
    // 0.4 s on, then level at 6.4 s.
    for (std::size_t i = 3; i < gaps.size(); ++i) {
        double ratio = static_cast<double>(gaps[i]) / static_cast<double>(gaps[i - 1]);
        if (i < 7) {
            EXPECT_GT(ratio, 1.5) << "gap " << i + 1;
            EXPECT_LT(ratio, 2.7) << "gap " << i + 1;
        } else {
            EXPECT_GT(ratio, 0.7) << "gap " << i + 1;
            EXPECT_LT(ratio, 1.4) << "gap " << i + 1;
        }
    }
}

TEST_F(TransferTest, ClientThatStopsGetsElevenResendsThenIncomplete)
{
    Start(MakeImage(3000, 8));
    Script script;
    script.stopAfterBlock = 2;
    script.retryMs = 1000000;
    script.timeLimitMs = 70000;
    std::atomic<bool> over{false};
    script.stop = &over;
    std::future<Outcome> running = std::async(std::launch::async, [&] { return Serve(script); });
    SessionResult r = Result();
    over.store(true);
    Outcome out = running.get();
    EXPECT_FALSE(r.complete);
    std::vector<Datagram> block3;
    for (const Datagram& d : OfOpcode(out.datagrams, 3)) {
        if (d.Block() == 3) {
            block3.push_back(d);
        }
    }
    ASSERT_EQ(block3.size(), 12u);
    for (const Datagram& d : block3) {
        EXPECT_EQ(d.bytes, block3[0].bytes) << "a resend rebuilds the same block";
    }
    EXPECT_EQ(Bytes(block3[0].bytes.begin() + 4, block3[0].bytes.end()),
              Bytes(served.begin() + 1024, served.begin() + 1536));
    EXPECT_EQ(TraceCount("ReSend block 3"), 11);
    EXPECT_EQ(r.caption, "Uploading Target Firmware to Teloq@127.0.0.1 1024/3000 Bytes");
}

// Clients like those in devices lose an ACK, answer the repeated block at most once (or never) and
// send their ACK again only when their own 5 s timer fires; every datagram from us restarts it.
struct LossCase {
    const char* name;
    int repeatAnswers;
    int lostAcks;
};

// Test names show the case by its name.
inline void PrintTo(const LossCase& c, std::ostream* out)
{
    *out << c.name;
}

class LossyClient : public TransferTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LossyClient, StillCompletesWhenItsOwnTimerFires)
{
    Start(MakeImage(4000, 9));
    Script script;
    script.lostAckBlock = 3;
    script.lostAcks = GetParam().lostAcks;
    script.repeatAnswers = GetParam().repeatAnswers;
    Outcome out = Serve(script);
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.file, served);
    SessionResult r = Result();
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.caption, "Uploading Target Firmware to Teloq@127.0.0.1 4000/4000 Bytes");
    EXPECT_GE(TraceCount("ReSend block 3"), 2);
}

INSTANTIATE_TEST_SUITE_P(Peers, LossyClient,
                         ::testing::Values(LossCase{"NeverAnswersRepeats", 0, 1},
                                           LossCase{"AnswersOneRepeatAlsoLost", 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Cancel in the Uploading dialog takes effect while the transfer waits: the failure box, then the
// end of the process with exit code 0.
TEST(TransferCancel, CancelInTheUploadingDialogEndsTheRun)
{
    ChildOutcome outcome = RunInChild(
        [] {
            static Bytes image = MakeImage(5000, 10);
            TargetImage.bytes = image.data();
            TargetImage.size = static_cast<std::uint32_t>(image.size());
            stageIsTarget.store(1);
            AppInstance = GetModuleHandleA(nullptr);
            std::strcpy(DeviceAddressText, "127.0.0.1");
            static Peer server;
            static Peer client;
            // A client that acknowledges the OACK and then falls silent.
            std::thread([] {
                if (client.Receive(5000)) {
                    client.Send(server.address, server.port, Ack(0));
                }
            }).detach();
            RunTftpSession(server.fd, server.address, server.port, client.address, client.port, "/teloq1a2b.bi1");
            Note("returned");
        },
        [] {
            HWND dialog = headless::WaitForCaption("Uploading Target Firmware to Teloq@127.0.0.1 0/5000 Bytes", 5000);
            if (dialog == nullptr) {
                Fail("no progress after ACK 0");
            }
            headless::Click(dialog, IDCANCEL);
            HWND box = headless::WaitForMessageBox(5000);
            if (box == nullptr) {
                Fail("no failure box");
            }
            Note("box " + headless::MessageBoxText(box));
            headless::DismissMessageBox(box);
        });
    EXPECT_TRUE(outcome.exited) << outcome.transcript;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.transcript.find("box Upgrade Failed: User Abort"), std::string::npos) << outcome.transcript;
    EXPECT_EQ(outcome.transcript.find("returned"), std::string::npos) << outcome.transcript;
}

}  // namespace
