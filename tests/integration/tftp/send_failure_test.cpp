// The transfer session when sends fail: a firewall rule in this private network makes sendto fail
// with EPERM for a while; the resends deliver once it is gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/integration/tftp/session_fixture.h"
#include "tests/integration/tftp/tftp_peer.h"

using namespace tftp_peer;

namespace {

int Nft(const std::string& arguments)
{
    std::string command = "nft " + arguments + " > /dev/null 2>&1";
    return std::system(command.c_str());
}

std::string Listing()
{
    FILE* listing = popen("nft list table ip teloq_test 2>/dev/null", "r");
    std::string text;
    if (listing == nullptr) {
        return text;
    }
    char chunk[256];
    while (fgets(chunk, sizeof chunk, listing) != nullptr) {
        text += chunk;
    }
    pclose(listing);
    return text;
}

class SendFailure : public session_fixture::SessionTest {
protected:
    void TearDown() override
    {
        Nft("delete table ip teloq_test");
        SessionTest::TearDown();
    }
    Peer client;
};

TEST_F(SendFailure, FailedSendsAreLostDatagramsThatTheResendsCover)
{
    ASSERT_EQ(Nft("add table ip teloq_test"), 0) << "nftables is needed in the test's network namespace";
    ASSERT_EQ(Nft("add chain ip teloq_test out '{ type filter hook output priority 0; }'"), 0);
    ASSERT_EQ(Nft("add rule ip teloq_test out udp dport " + std::to_string(client.port) + " counter drop"), 0);

    Clock::time_point started = Clock::now();
    Start(session_fixture::MakeImage(5000, 31), client.address, client.port);
    // The OACK and its first resend (after 100 idle polls) fail; the rule goes well before the
    // second resend, 200 idle polls later.
    std::string rules;
    for (int i = 0; i < 200 && rules.find("counter packets 2 ") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rules = Listing();
    }
    EXPECT_NE(rules.find("counter packets 2 "), std::string::npos) << rules;
    EXPECT_FALSE(client.Receive(0));
    ASSERT_EQ(Nft("delete table ip teloq_test"), 0);

    Outcome out = RunClient(client, server.address, server.port, Script{});
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.file, served);
    ASSERT_FALSE(out.datagrams.empty());
    EXPECT_EQ(out.datagrams[0].Opcode(), 6);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(out.datagrams[0].at - started).count(), 300)
        << "the first OACK that arrives is the second resend";
    EXPECT_TRUE(Result().complete);
}

}  // namespace
