// The simulated device's download after an upgrade request, against a small scripted TFTP
// server in the test, and the real clients it can run instead of its own.
#include "tests/support/device_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;
// With passes this port to the device and the Exchange calls here connect to it, so both sides
// must use the same constant.
constexpr int kPort = 18080;
// The leading slash is part of the name: RequestUpgrade appends it straight after the port number,
// and the read request is expected to carry it unchanged.
const std::string kName = "/teloq3fa2.bi1";

// Builds a repeatable image: pseudo-random filler, the tag at offset 0 and the NUL-terminated
// version at offset 92. The size must be at least 92 plus the version and its NUL, or the
// replacement at 92 throws or changes the length. With "4.1.15" that is 99 bytes; the smallest
// image here has 128.
std::string MakeImage(size_t size, const std::string& tag, const std::string& version)
{
    std::string image(size, '\0');
    // A xorshift generator needs a non-zero seed, since from zero it would yield zeros forever.
    // The fixed seed gives the same filler on each call, so images differ just by size, tag and
    // version.
    uint32_t x = 2463534242u;
    for (char& c : image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    image.replace(0, tag.size(), tag);
    // The count covers the NUL as well, so seven bytes replace seven for "4.1.15" and the image
    // keeps its size.
    image.replace(92, version.size() + 1, version + '\0');
    return image;
}

// Encodes the low 16 bits in network byte order. The braces build the string from two characters,
// so a zero byte stays in it: U16(6) is the bytes 0 and 6.
std::string U16(unsigned value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xff)};
}
unsigned GetU16(const std::string& s, size_t at)
{
    // Without the casts a byte above 0x7f would be sign-extended where char is signed. The caller
    // must make sure that two bytes are there.
    return static_cast<unsigned char>(s[at]) * 256u + static_cast<unsigned char>(s[at + 1]);
}
// Echoes the timeout of 5 that the device requests and leaves blksize out, so blocks stay at 512
// bytes. Each NUL is appended as a character of its own because a string literal would end at it.
std::string DefaultOack(size_t size)
{
    return U16(6) + "tsize" + '\0' + std::to_string(size) + '\0' + "timeout" + '\0' + "5" + '\0';
}

struct Datagram {
    std::string bytes;
    // Kept in network byte order as recvfrom filled it, so it can go straight back into SendTo;
    // port() and host() convert for comparisons.
    sockaddr_in from{};
    unsigned port() const { return ntohs(from.sin_port); }
    std::string host() const
    {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        return text;
    }
};

// Port 0 lets the kernel pick a free port, which PortOf then reads back. The caller owns the
// descriptor and closes it.
int UdpSocket(uint16_t port = 0)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

uint16_t PortOf(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

// Gives nullopt on a timeout or an error. A datagram without payload still comes back as a
// Datagram with empty bytes, so the two can be told apart.
std::optional<Datagram> Receive(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    Datagram d;
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
    char buffer[70000];
    socklen_t length = sizeof d.from;
    ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&d.from), &length);
    if (n < 0) return std::nullopt;
    d.bytes.assign(buffer, static_cast<size_t>(n));
    return d;
}

void SendTo(int fd, const std::string& bytes, const sockaddr_in& to)
{
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// A lock-step server for one read request, answering from its own port as the tool does.
struct ServerScript {
    std::string image;
    std::optional<std::string> oack;  // the OACK datagram; nullopt: DATA 1 straight away
    int resendMs = 200;               // a silent period before the current packet goes again
    int maxSends = 6;                 // of one packet, then the server gives up
    // Ignored ACKs still appear in ServerLog::acks; the server merely acts as if they had not
    // come.
    int ignoreAcks = 0;               // the first N fitting ACKs are not taken
    // When false, requests are logged but get no reply, which lets a test count the device's
    // retries.
    bool answerRrq = true;
    std::optional<std::string> errorInsteadOfData;  // sent after ACK 0
    bool strayFromOtherPort = false;                // a DATA 1 from a second socket right after the OACK
};

// Sets the two values that vary most and leaves the other defaults, which a case may then change
// before the server is built.
ServerScript Script(const std::string& image, std::optional<std::string> oack)
{
    ServerScript script;
    script.image = image;
    script.oack = std::move(oack);
    return script;
}

// Filled by the server's thread, so a test reads it through the reference that Join returns, once
// that thread has ended.
struct ServerLog {
    std::vector<Datagram> received;  // everything, in order
    std::vector<unsigned> acks;      // block numbers of every ACK received
    // Restarts from zero whenever a fitting ACK moves the server on. It decides when to give up
    // and marks the first sending of the OACK.
    int sendsOfLastPacket = 0;
    // Set when the ACK of the last block arrives; if the server gives up or runs out of time it
    // stays false.
    bool complete = false;
    std::optional<Datagram> strayAnswer;
};

// The constructor binds the socket and starts the thread, so port() can go into the upgrade
// request at once. From then on the thread owns the log until Join.
class ScriptedServer {
public:
    explicit ScriptedServer(ServerScript script) : script_(std::move(script)), fd_(UdpSocket())
    {
        port_ = PortOf(fd_);
        // Started last, in the body: log_ is declared after thread_, so a thread started from the
        // initialiser list could write to it before it was constructed.
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedServer()
    {
        // The thread still uses the socket, so it has to end before the descriptor is closed. If a
        // failed assertion leaves a test early, this can wait until Run gives up or its 60 s are
        // over.
        Join();
        close(fd_);
    }
    uint16_t port() const { return port_; }
    const ServerLog& Join()
    {
        // The check makes a second call harmless, as when the destructor follows a test that has
        // already joined. Joining also makes the thread's writes to the log visible to the caller.
        if (thread_.joinable()) thread_.join();
        return log_;
    }

private:
    // Waits for a first datagram, which it takes as the read request, then sends one packet at a
    // time and moves on when the matching ACK arrives. A silent period sends the same packet
    // again.
    void Run()
    {
        const auto end = Clock::now() + std::chrono::seconds(60);
        std::optional<Datagram> rrq;
        while (!rrq && Clock::now() < end) {
            // Short waits let the loop look at its deadlines even when nothing arrives.
            rrq = Receive(fd_, 100);
            if (rrq) log_.received.push_back(*rrq);
            // Dropping the request keeps the loop listening, so the device's repeats are logged
            // too.
            if (rrq && !script_.answerRrq) rrq.reset();
            // 45 s before the end means 15 s after the start: long enough to catch a read request
            // beyond the expected number, without waiting the full 60 s.
            if (!script_.answerRrq && log_.received.size() > 0 && Clock::now() > end - std::chrono::seconds(45)) return;
        }
        if (!rrq) return;
        // Packets keep going to the address the request came from, even if the ACKs arrive from
        // another port.
        const sockaddr_in client = rrq->from;
        // A transfer ends with a block shorter than 512 bytes, so an exact multiple needs an empty
        // one more: 1024 bytes give 3 blocks, 1500 also 3, 511 just 1.
        const size_t blocks = script_.image.size() / 512 + 1;
        size_t next = 1;  // ACK awaited: next - 1
        // With an OACK, next stays 1 and ACK 0 is awaited. Without one, block 1 goes out first, so
        // next becomes 2 and ACK 1 is awaited.
        std::string current = script_.oack ? *script_.oack : Block(1);
        if (!script_.oack) next = 2;
        int ignored = 0;
        while (Clock::now() < end) {
            SendTo(fd_, current, client);
            if (++log_.sendsOfLastPacket > script_.maxSends) return;
            // next is 1 just while the OACK is the current packet, so a script without an OACK
            // sends no stray block.
            if (script_.strayFromOtherPort && log_.sendsOfLastPacket == 1 && next == 1) {
                int other = UdpSocket();
                // Five bytes would count as a last block, so a device that accepted it would end
                // the download with a wrong image.
                SendTo(other, U16(3) + U16(1) + "stray", client);
                // An ACK 0 sent meanwhile waits in the buffer of the main socket and is read
                // afterwards. The silent period starts after this wait and is not shortened by it.
                log_.strayAnswer = Receive(other, 2000);
                close(other);
            }
            const auto silentUntil = Clock::now() + std::chrono::milliseconds(script_.resendMs);
            bool advanced = false;
            while (!advanced && Clock::now() < silentUntil) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(silentUntil - Clock::now()).count();
                // The remaining time can round down to 0 or turn negative, and poll takes a
                // negative timeout as no limit; at least 1 ms keeps the wait bounded.
                auto d = Receive(fd_, static_cast<int>(std::max<long>(1, left)));
                if (!d) continue;
                log_.received.push_back(*d);
                // The length check comes first because GetU16 has none. An ERROR from the device
                // is logged but does not stop the server, which repeats its packet until it gives
                // up.
                if (d->bytes.size() < 4 || GetU16(d->bytes, 0) != 4) continue;
                const unsigned block = GetU16(d->bytes, 2);
                log_.acks.push_back(block);
                // An ACK for an earlier block is logged and otherwise disregarded, so duplicates
                // never cause an extra sending. The counter comes second in the condition so that
                // it counts fitting ACKs alone. The mask follows the 16-bit block number when it
                // wraps.
                if (block != ((next - 1) & 0xffff) || ignored++ < script_.ignoreAcks) continue;
                // For 1024 bytes there are 3 blocks; after sending block 3 next is 4, so the ACK
                // just matched was the final one.
                if (next > blocks) {
                    log_.complete = true;
                    // Stay a little to see duplicates of the last ACK.
                    while (auto late = Receive(fd_, 300)) {
                        log_.received.push_back(*late);
                        if (GetU16(late->bytes, 0) == 4) log_.acks.push_back(GetU16(late->bytes, 2));
                    }
                    return;
                }
                // The ERROR takes the place of block 1, and only after an OACK. It is then
                // repeated like any other packet, since no ACK 1 answers it.
                current = (next == 1 && script_.errorInsteadOfData) ? *script_.errorInsteadOfData : Block(next);
                ++next;
                log_.sendsOfLastPacket = 0;
                advanced = true;
            }
        }
    }
    // Blocks count from 1, and n must not exceed the number of blocks. For 1024 bytes, block 3 has
    // offset 1024, where substr still yields an empty string; block 4 would throw.
    std::string Block(size_t n) const
    {
        const size_t offset = (n - 1) * 512;
        const size_t size = std::min<size_t>(512, script_.image.size() - offset);
        return U16(3) + U16(n & 0xffff) + script_.image.substr(offset, size);
    }

    ServerScript script_;
    int fd_;
    uint16_t port_ = 0;
    std::thread thread_;
    ServerLog log_;
};

// The test's defaults, each unless the case gives the option itself (the device takes an option once).
std::vector<std::string> With(std::vector<std::string> args)
{
    // The device's 1000 ms timer is longer than the server's usual 200 ms resend period, so
    // normally the server's repeat comes first. Cases about the device's timer rely on this
    // relation or change it.
    const std::pair<const char*, std::string> defaults[] = {
        {"--port", std::to_string(kPort)}, {"--restart-seconds", "0"}, {"--retransmit-ms", "1000"}};
    for (const auto& [name, value] : defaults) {
        // Each missing pair goes to the front, so With({}) ends up as --retransmit-ms 1000
        // --restart-seconds 0 --port 18080, and the case's own options follow.
        if (std::find(args.begin(), args.end(), name) == args.end()) args.insert(args.begin(), {name, value});
    }
    return args;
}

void RequestUpgrade(uint16_t tftpPort, const std::string& name = kName)
{
    HttpExchange reply =
        Exchange(kPort, GetRequest("/admin/upgrade?tftp://127.0.0.1:" + std::to_string(tftpPort) + name));
    // Compares the start of the reply: rfind with position 0 can match there and nowhere else.
    EXPECT_EQ(reply.reply.rfind("HTTP/1.1 200 OK", 0), 0u) << reply.reply;
}

// Returns "?" if the label is missing, so a comparison with a version fails with a readable value.
std::string PageVersion(const std::string& page)
{
    const std::string label = "<td>Software Version:</td><td>";
    size_t at = page.find(label);
    if (at == std::string::npos) return "?";
    at += label.size();
    return page.substr(at, page.find('<', at) - at);
}

// A file that cannot be opened reads as an empty string, which the comparison with the image then
// reports.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sizes around the block boundaries, an empty last block included.
TEST(DeviceTftp, DownloadsInLockStepAndWritesTheImage)
{
    const std::string out = testing::TempDir() + "device_image.bin";
    // In blocks these are 1, 1, 2, 3, 3 and 137; for 512 and 1024 the last block is empty, for
    // 70000 it holds 368 bytes.
    for (size_t size : {128u, 511u, 512u, 1024u, 1500u, 70000u}) {
        SCOPED_TRACE(size);
        // Declared before the server, so the device is still running while the server is joined.
        // It is gone at the end of each round, before the next one uses the same port.
        DeviceProcess device(With({"--image-out", out}));
        const std::string image = MakeImage(size, "tlq4400", "4.1.15");
        ScriptedServer server(Script(image, DefaultOack(size)));
        RequestUpgrade(server.port());
        EXPECT_NE(device.WaitFor("tftp done bytes=" + std::to_string(size) + " sha256=" + Sha256HexOf(image), 10000),
                  "")
            << device.Transcript();
        const ServerLog& log = server.Join();
        // Must hold before front() is used below: a completed transfer implies that at least the
        // request was logged.
        ASSERT_TRUE(log.complete);
        const std::string rrq = U16(1) + kName + '\0' + "octet" + '\0' + "tsize" + '\0' + "0" + '\0' + "timeout" +
                                '\0' + "5" + '\0' + "blksize" + '\0' + "512" + '\0';
        EXPECT_EQ(log.received.front().bytes, rrq);
        EXPECT_NE(device.WaitFor("tftp rrq name=" + kName + " to=127.0.0.1:" + std::to_string(server.port()) +
                                     " from=127.0.0.1:" + std::to_string(log.received.front().port()) +
                                     " options=tsize=0,timeout=5,blksize=512",
                                 100),
                  "")
            << device.Transcript();
        std::vector<unsigned> expected;
        // Exactly one ACK per packet, with 0 for the OACK: 1500 bytes give 0, 1, 2, 3. A duplicate
        // or a gap fails the comparison.
        for (unsigned n = 0; n <= size / 512 + 1; ++n) expected.push_back(n);
        EXPECT_EQ(log.acks, expected);
        EXPECT_EQ(ReadFile(out), image);
        EXPECT_NE(device.WaitFor("tftp oack ok tsize=" + std::to_string(size), 100), "");
    }
}

TEST(DeviceTftp, RequestsTheOptionsOfADeviceWithItsDefaults)
{
    // Leaves With out so that --retransmit-ms keeps the device's own default; the request must be
    // the same as with the test's value.
    DeviceProcess device({"--port", std::to_string(kPort), "--restart-seconds", "0"});
    const std::string image = MakeImage(600, "tlq4400", "4.1.15");
    ScriptedServer server(Script(image, U16(6) + "tsize" + '\0' + "600" + '\0' + "timeout" + '\0' + "5" + '\0'));
    RequestUpgrade(server.port());
    EXPECT_NE(device.WaitFor("tftp done bytes=600", 10000), "");
    EXPECT_EQ(server.Join().received.front().bytes, U16(1) + kName + '\0' + "octet" + '\0' + "tsize" + '\0' + "0" +
                                                        '\0' + "timeout" + '\0' + "5" + '\0' + "blksize" + '\0' +
                                                        "512" + '\0');
}

// What the device makes of the server's option acknowledgement.
TEST(DeviceTftp, ChecksTheOptionAcknowledgement)
{
    const std::string image = MakeImage(700, "tlq4400", "4.1.15");
    // Built by count, because a string made from the literal "\0" would be empty.
    const std::string z(1, '\0');
    struct Case {
        const char* name;
        std::optional<std::string> oack;
        std::string outcome;  // a line the device prints
        bool errorToServer;   // the device answers with ERROR 8
    };
    // In the last case the image has 700 bytes, so block 2 with its 188 bytes ends the transfer
    // one byte short of the announced 701. The device reports this itself and no ERROR 8 is
    // expected.
    const Case cases[] = {
        {"tsize and timeout", U16(6) + "tsize" + z + "700" + z + "timeout" + z + "5" + z, "tftp done bytes=700", false},
        {"options in upper case and blksize",
         U16(6) + "TSIZE" + z + "700" + z + "Timeout" + z + "5" + z + "blksize" + z + "512" + z, "tftp done bytes=700",
         false},
        {"no option acknowledgement", std::nullopt, "tftp done bytes=700", false},
        {"other timeout", U16(6) + "tsize" + z + "700" + z + "timeout" + z + "6" + z, "reason=oack-bad-timeout", true},
        {"no timeout", U16(6) + "tsize" + z + "700" + z, "reason=oack-no-timeout", true},
        {"no tsize", U16(6) + "timeout" + z + "5" + z, "reason=oack-no-tsize", true},
        {"an option not asked for",
         DefaultOack(700).substr(0, 0) + U16(6) + "tsize" + z + "700" + z + "timeout" + z + "5" + z + "windowsize" + z +
             "4" + z,
         "reason=oack-unrequested-windowsize", true},
        {"a larger block size", U16(6) + "tsize" + z + "700" + z + "timeout" + z + "5" + z + "blksize" + z + "1024" + z,
         "reason=oack-bad-blksize", true},
        {"a tsize that is not the size", U16(6) + "tsize" + z + "701" + z + "timeout" + z + "5" + z,
         "reason=size-mismatch", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProcess device(With({}));
        ScriptedServer server(Script(image, c.oack));
        RequestUpgrade(server.port());
        EXPECT_NE(device.WaitFor(c.outcome, 10000), "") << device.Transcript();
        const ServerLog& log = server.Join();
        bool sawError = false;
        for (const Datagram& d : log.received)
            if (GetU16(d.bytes, 0) == 5 && GetU16(d.bytes, 2) == 8) sawError = true;
        EXPECT_EQ(sawError, c.errorToServer);
        // A refused OACK must not be acknowledged at all, not even with ACK 0, and nothing may be
        // installed. By now the server has repeated the OACK for about a second, so a wrong ACK
        // would have been logged.
        if (c.errorToServer) {
            EXPECT_TRUE(log.acks.empty());
            EXPECT_EQ(device.Count("restart"), 0);
        }
    }
}

// Fault modes and the retransmission timer, each seen from the server's side.
TEST(DeviceTftp, FaultModesAndRetransmission)
{
    // With the OACK this makes seven ACKs, 0 to 6, so dropping each third hits ACKs 2 and 5 and
    // dropping each seventh hits the final one.
    const std::string image = MakeImage(3000, "tlq4400", "4.1.15");  // blocks 1..6
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Changes the script before the server is built from it.
        std::function<void(ServerScript&)> script;
        std::string deviceLine;
        std::function<void(const ServerLog&, DeviceProcess&)> check;
    };
    const std::vector<Case> cases = {
        {"duplicate ACKs",
         {"--duplicate-acks"},
         [](ServerScript&) {},
         "tftp done",
         [](const ServerLog& log, DeviceProcess&) {
             // The second ACK 6 arrives after the transfer is complete; it is logged because the
             // server listens on until 300 ms pass in silence.
             EXPECT_EQ(log.acks, (std::vector<unsigned>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}));
         }},
        {"every third ACK dropped, repeats answered",
         {"--drop-ack-every", "3"},
         [](ServerScript&) {},
         "tftp done",
         [](const ServerLog& log, DeviceProcess& device) {
             EXPECT_TRUE(log.complete);
             // Answers to repeats do not count towards the drops. If they did, the sixth ACK sent
             // would be ACK 4, and three would be dropped.
             EXPECT_EQ(device.Count("tftp drop ack"), 2);  // ACK 2 and ACK 5 (the 3rd and 6th)
             EXPECT_EQ(device.Count("tftp retransmit"), 0) << "the server's repeats are answered at once";
         }},
        {"dropped ACKs and repeats never answered",
         {"--drop-ack-every", "3", "--answer-repeats", "0"},
         [](ServerScript& s) { s.resendMs = 300; },
         "tftp done",
         [](const ServerLog& log, DeviceProcess& device) {
             // At 300 ms a period the server holds out for 1800 ms, which leaves the device's 1000
             // ms timer time to fire.
             EXPECT_TRUE(log.complete);
             EXPECT_EQ(device.Count("tftp retransmit ack"), 2) << "its own timer sends the lost ACKs";
         }},
        {"final ACK dropped, the repeated last block answered",
         {"--drop-ack-every", "7"},
         [](ServerScript&) {},
         "tftp done",
         [](const ServerLog& log, DeviceProcess&) {
             EXPECT_TRUE(log.complete);
             // The dropped ACK 6 never reaches the server, so the single 6 here is the answer to
             // the repeated last block.
             EXPECT_EQ(log.acks, (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6}));
         }},
        {"final ACK dropped and repeats never answered",
         {"--drop-ack-every", "7", "--answer-repeats", "0"},
         [](ServerScript& s) { s.resendMs = 300; },
         "tftp done",
         [](const ServerLog& log, DeviceProcess&) {
             EXPECT_TRUE(log.complete) << "the timer sends the final ACK again";
             EXPECT_EQ(log.acks, (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6}));
         }},
        {"a lost ACK 0 goes again after the timer",
         {},
         [](ServerScript& s) {
             s.ignoreAcks = 1;
             // Longer than the device's 1000 ms timer, so the second ACK 0 comes from that timer
             // and not in answer to a repeated OACK.
             s.resendMs = 5000;
         },
         "tftp done",
         [](const ServerLog& log, DeviceProcess& device) {
             EXPECT_EQ(std::vector<unsigned>(log.acks.begin(), log.acks.begin() + 2), (std::vector<unsigned>{0, 0}));
             EXPECT_NE(device.WaitFor("tftp retransmit ack try=1", 100), "");
         }},
        {"stops acknowledging after block 2",
         {"--stop-ack-after", "2"},
         [](ServerScript& s) { s.maxSends = 4; },
         "tftp silent after-block=2 ignored=4",
         [](const ServerLog& log, DeviceProcess& device) {
             EXPECT_EQ(log.acks, (std::vector<unsigned>{0, 1, 2}));
             EXPECT_NE(device.WaitFor("tftp failed reason=stopped-acking", 3000), "");
         }},
        {"no ACK even for the OACK",
         {"--stop-ack-after", "0"},
         [](ServerScript& s) { s.maxSends = 3; },
         "tftp silent after-oack ignored=3",
         [](const ServerLog& log, DeviceProcess&) { EXPECT_TRUE(log.acks.empty()); }},
        {"ERROR for the OACK",
         {"--error-for-oack"},
         [](ServerScript&) {},
         "tftp failed reason=error-for-oack",
         [](const ServerLog& log, DeviceProcess&) {
             // Just the read request and the ERROR. The assertion leaves the check before index 1
             // is used if there are fewer.
             ASSERT_EQ(log.received.size(), 2u);
             EXPECT_EQ(log.received[1].bytes.substr(0, 4), U16(5) + U16(8));
             EXPECT_EQ(log.received[1].port(), log.received[0].port());
         }},
        {"read request from a second port",
         {"--rrq-from-other-port"},
         [](ServerScript&) {},
         "tftp done",
         [](const ServerLog& log, DeviceProcess&) {
             ASSERT_GE(log.received.size(), 2u);
             EXPECT_NE(log.received[0].port(), log.received[1].port()) << "ACKs come from another port";
         }},
        {"read request from another address",
         {"--tftp-source", "127.0.0.2"},
         [](ServerScript&) {},
         "tftp done",
         [](const ServerLog& log, DeviceProcess&) {
             for (const Datagram& d : log.received) EXPECT_EQ(d.host(), "127.0.0.2");
         }},
        {"no answer to the read request",
         {"--tftp-retries", "2"},
         [](ServerScript& s) { s.answerRrq = false; },
         "tftp failed reason=timeout-no-answer",
         [](const ServerLog& log, DeviceProcess&) { EXPECT_EQ(log.received.size(), 3u); }},
        {"an ERROR from the server",
         {},
         [](ServerScript& s) { s.errorInsteadOfData = U16(5) + U16(1) + "gone" + '\0'; },
         "tftp failed reason=server-error",
         [](const ServerLog&, DeviceProcess& device) {
             EXPECT_NE(device.WaitFor("tftp error code=1 message=gone", 100), "");
         }},
        {"a stray block from another port",
         {},
         [](ServerScript& s) { s.strayFromOtherPort = true; },
         "tftp done",
         [](const ServerLog& log, DeviceProcess&) {
             ASSERT_TRUE(log.strayAnswer.has_value());
             EXPECT_EQ(log.strayAnswer->bytes.substr(0, 4), U16(5) + U16(5)) << "unknown transfer id";
             // The first ACK at the server's own port is for the OACK, so the stray block was not
             // acknowledged there as block 1.
             EXPECT_EQ(log.acks.front(), 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProcess device(With(c.args));
        ServerScript script = Script(image, DefaultOack(image.size()));
        // The server takes a copy and starts at once, so the script has to be complete before the
        // next line.
        c.script(script);
        ScriptedServer server(script);
        RequestUpgrade(server.port());
        EXPECT_NE(device.WaitFor(c.deviceLine, 20000), "") << device.Transcript();
        // Join comes first, so the check sees the finished log. A failed ASSERT inside a check
        // leaves that check alone and the remaining cases still run.
        c.check(server.Join(), device);
    }
}

// After a good image: "write", web server down, new nonce, the image's version reported.
TEST(DeviceTftp, RestartsAndReportsTheReceivedVersion)
{
    // Two seconds replace the default of 0 so that there is a time in which the web server can be
    // seen to be down.
    DeviceProcess device(With({"--password", "pw", "--restart-seconds", "2", "--firmware-version", "4.1.10"}));
    const std::string before = QuotedParam(Exchange(kPort, GetRequest("/admin/advanced")).reply, "nonce");
    const std::string image = MakeImage(2000, "TLQ4400x", "4.1.15");  // tag compared in any case
    ScriptedServer server(Script(image, DefaultOack(image.size())));
    // The upgrade request needs the credentials like any other page.
    const std::string target = "/admin/upgrade?tftp://127.0.0.1:" + std::to_string(server.port()) + kName;
    const std::string ha1 = Md5HexOf("admin:Teloq Web Admin:pw");
    // The digest covers the nonce, count, cnonce and target, so each must be the same text as in
    // the header below; the target includes its query.
    const std::string response = Md5HexOf(ha1 + ":" + before + ":00000001:c:auth:" + Md5HexOf("GET:" + target));
    const std::string line = "Digest username=\"admin\",realm=\"Teloq Web Admin\",nonce=\"" + before + "\",uri=\"" +
                             target + "\",algorithm=\"MD5\",response=\"" + response +
                             "\",opaque=\"5ccc069c403ebaf9f0171e9517f40e41\",qop=auth,nc=00000001,cnonce=\"c\"";
    // Sent directly because RequestUpgrade adds no credentials.
    EXPECT_EQ(Exchange(kPort, GetRequest(target, line)).reply.rfind("HTTP/1.1 200", 0), 0u);
    ASSERT_NE(device.WaitFor("restart seconds=2", 10000), "") << device.Transcript();
    HttpExchange during = Exchange(kPort, GetRequest("/admin/advanced"));
    EXPECT_FALSE(during.connected);
    // Refused, not timed out: nothing listens on the port during the restart.
    EXPECT_EQ(during.endError, ECONNREFUSED);
    ASSERT_NE(device.WaitFor("listening", 5000, 2), "");
    const std::string after = QuotedParam(Exchange(kPort, GetRequest("/admin/advanced")).reply, "nonce");
    EXPECT_EQ(after.size(), 32u);
    EXPECT_NE(after, before);
    EXPECT_NE(device.WaitFor("up version=4.1.15", 100), "");
}

TEST(DeviceTftp, ImageChecksAndTheVersionReportedAfterwards)
{
    // The steps of a case run against one device, so each starts from the version the previous one
    // left behind.
    struct Step {
        std::string tag, version;
        std::string deviceLine;
        std::string pageVersion;  // after the step
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"another product's image", {}, {{"tlq2200", "4.1.15", "image rejected reason=product-tag", "4.1.10"}}},
        {"another version reported",
         {"--report-version", "4.1.16"},
         {{"tlq4400", "4.1.15", "image accepted version=4.1.15", "4.1.16"}}},
        {"transition needed first",
         {"--needs-transition", "--transition-version", "3.1.4", "--firmware-version", "3.1.4(NT)"},
         {{"tlq4400", "4.1.15", "image rejected reason=needs-transition", "3.1.4(NT)"},
          {"tlq4400", "3.1.4", "image accepted version=3.1.4", "3.1.4"},
          {"tlq4400", "4.1.15", "image accepted version=4.1.15", "4.1.15"}}},
        {"other product tag option",
         {"--product-tag", "lOrVeX5"},
         {{"LORVEX5", "2.0.1", "image accepted version=2.0.1", "2.0.1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        // The other tests leave the version to the device. Here a known one is needed, since a
        // rejected image must leave the page showing 4.1.10.
        if (std::find(args.begin(), args.end(), "--firmware-version") == args.end()) {
            args.insert(args.end(), {"--firmware-version", "4.1.10"});
        }
        DeviceProcess device(With(args));
        for (const Step& s : c.steps) {
            const std::string image = MakeImage(900, s.tag, s.version);
            ScriptedServer server(Script(image, DefaultOack(image.size())));
            RequestUpgrade(server.port());
            ASSERT_NE(device.WaitFor(s.deviceLine, 10000), "") << device.Transcript();
            if (s.deviceLine.find("accepted") != std::string::npos) {
                // An accepted image restarts the device, so the page can be read only once it is
                // up again. The number of images accepted so far picks the matching line;
                // otherwise the one from an earlier step would end the wait at once.
                ASSERT_NE(device.WaitFor("up version=", 5000, device.Count("image accepted")), "");
            }
            EXPECT_EQ(PageVersion(Exchange(kPort, GetRequest("/admin/advanced")).reply), s.pageVersion);
        }
    }
}

TEST(DeviceTftp, EndsAfterThePageIsServedOnceAfterAnUpgrade)
{
    DeviceProcess device(With({"--once-upgraded-exit"}));
    Exchange(kPort, GetRequest("/admin/advanced"));
    // This page was served before any upgrade, so it must not end the device; -1 stands for a
    // process still running.
    EXPECT_EQ(device.WaitExit(300), -1) << "still running before the upgrade";
    const std::string image = MakeImage(800, "tlq4400", "4.1.15");
    ScriptedServer server(Script(image, DefaultOack(image.size())));
    RequestUpgrade(server.port());
    ASSERT_NE(device.WaitFor("up version=4.1.15", 10000), "");
    // This is the page request that lets the device end, so the exit is checked after it.
    EXPECT_EQ(PageVersion(Exchange(kPort, GetRequest("/admin/advanced")).reply), "4.1.15");
    EXPECT_EQ(device.WaitExit(3000), 0);
}

TEST(DeviceTftp, RejectsMalformedUpgradeRequests)
{
    DeviceProcess device(With({}));
    // In order: no path, another scheme, a host name instead of an address, port 0, a port above
    // 65535, and an address with three parts.
    for (const char* target : {"/admin/upgrade?tftp://127.0.0.1:70", "/admin/upgrade?http://127.0.0.1/x",
                               "/admin/upgrade?tftp://localhost:69/x", "/admin/upgrade?tftp://127.0.0.1:0/x",
                               "/admin/upgrade?tftp://127.0.0.1:70000/x", "/admin/upgrade?tftp://1.2.3/x"}) {
        EXPECT_EQ(Exchange(kPort, GetRequest(target)).reply.rfind("HTTP/1.1 400", 0), 0u) << target;
    }
    // Besides the 400 replies, no request may have started a download.
    EXPECT_EQ(device.Count("upgrade tftp="), 0);
}

// Real clients from Debian's packages as the device, against a server like the tool's
// (an unrequested-looking option acknowledgement from its own port).
TEST(DeviceTftp, RealClients)
{
    const std::string image = MakeImage(5000, "tlq4400", "4.1.15");
    struct Case {
        const char* client;
        std::string outcome;
    };
    const Case cases[] = {
        {"curl", "tftp done bytes=5000 sha256=" + Sha256HexOf(image)},
        {"atftp", "tftp done bytes=5000 sha256=" + Sha256HexOf(image)},
        // tftp-hpa asks for no option, takes the OACK it gets anyway for nothing, repeats its
        // read request and gives up after 25 s.
        {"tftp-hpa", "tftp failed reason=client-exit=69"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        DeviceProcess device(With({"--tftp-client", c.client}));
        ScriptedServer server(Script(image, U16(6) + "tsize" + '\0' + "5000" + '\0' + "timeout" + '\0' + "5" + '\0'));
        RequestUpgrade(server.port());
        // The limit has to exceed the 25 s that the slowest client takes to give up.
        EXPECT_NE(device.WaitFor(c.outcome, 60000), "") << device.Transcript();
        server.Join();
    }
}

}  // namespace
