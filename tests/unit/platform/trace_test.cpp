// The trace hook: silent without a sink, formatted text to the sink from any thread.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "platform/testing.h"

namespace {

// Checks how Trace hands formatted text to an installed sink. Collect is that sink and appends
// each text to the shared lines under linesLock, because Trace may run on another thread. The
// fixture empties lines before each test and removes the sink afterwards.
std::mutex linesLock;
std::vector<std::string> lines;

void Collect(const char* text)
{
    std::lock_guard<std::mutex> guard(linesLock);
    lines.emplace_back(text);
}

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override { lines.clear(); }
    void TearDown() override { SetTraceSink(nullptr); }
};

TEST_F(TraceTest, NothingArrivesWithoutASink)
{
    SetTraceSink(nullptr);
    Trace("Client IP = %x\n", 0x7f000001u);
    // Installed only after the call, so an entry would mean that the earlier text was held back
    // and delivered late.
    SetTraceSink(Collect);
    EXPECT_TRUE(lines.empty());
}

TEST_F(TraceTest, SinkGetsFormattedLinesFromEveryThread)
{
    SetTraceSink(Collect);
    Trace("Client IP = %x\n", 0x0a010014u);
    std::thread other([] { Trace("%s %d", "block", 7); });
    other.join();
    // Read without the lock: join has already ended the other writer.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Client IP = a010014\n");
    EXPECT_EQ(lines[1], "block 7");
}

TEST_F(TraceTest, LongLinesArriveWhole)
{
    SetTraceSink(Collect);
    std::string page(5000, 'p');
    Trace("page: %s|", page.c_str());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "page: " + page + "|");
}

}  // namespace
