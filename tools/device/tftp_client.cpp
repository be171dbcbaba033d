// The simulated device's TFTP client (RFC 1350 with the options of RFC 2347, 2348 and 2349),
// its fault modes, and the real clients it can use instead.
#include "device.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace device {

namespace {

using Clock = std::chrono::steady_clock;

// The real client running now, or 0: set and cleared by the upgrade thread, read by the lifetime
// watchdog when it ends the device.
std::atomic<pid_t> g_clientPid{0};

// The first two bytes of every TFTP packet. The 16-bit base type lets a value go straight into
// PutU16. Nothing here sends or expects WRQ, as the device only downloads.
enum Opcode : uint16_t { RRQ = 1, WRQ = 2, DATA = 3, ACK = 4, ERROR = 5, OACK = 6 };

// Reads a number in network order, high byte first: 02 00 gives 512. Working byte by byte makes
// alignment and the host's byte order irrelevant. The caller must have checked that two bytes are
// there.
uint16_t GetU16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
void PutU16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xff);
}

std::string Endpoint(const sockaddr_in& a)
{
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// Returns a bound IPv4 UDP socket that the caller must close, or -1 with the reason filled in. The
// port stays 0, so the kernel picks a free one; binding now rather than at the first send lets the
// port be logged before the read request leaves.
int OpenUdp(std::string& reason)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        reason = "socket";
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (!g_options.tftpSource.empty() && inet_pton(AF_INET, g_options.tftpSource.c_str(), &local.sin_addr) != 1) {
        reason = "bad-tftp-source";
        close(fd);
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        // The text is built before close, which may change errno.
        reason = std::string("bind:") + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// The socket's own address; when bound to any address, the one the kernel picks towards `peer`.
sockaddr_in LocalOf(int fd, const sockaddr_in& peer)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    if (a.sin_addr.s_addr == htonl(INADDR_ANY)) {
        int probe = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in route{};
        socklen_t routeLength = sizeof route;
        if (probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
            getsockname(probe, reinterpret_cast<sockaddr*>(&route), &routeLength) == 0)
            a.sin_addr = route.sin_addr;
        if (probe >= 0) close(probe);
    }
    return a;
}

// Options of an OACK or RRQ after the opcode: name NUL value NUL ..., names compared in lower case.
std::map<std::string, std::string> ParseOptionList(const unsigned char* p, size_t size)
{
    std::map<std::string, std::string> options;
    std::vector<std::string> texts;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        // A text counts only once its NUL is found, so an unterminated tail is dropped.
        if (p[i] != 0) continue;
        texts.emplace_back(reinterpret_cast<const char*>(p) + start, i - start);
        start = i + 1;
    }
    // Takes the texts in pairs; a last name without a value is ignored, so three texts give one
    // option. A repeated name keeps its last value.
    for (size_t i = 0; i + 1 < texts.size(); i += 2) {
        std::string name = texts[i];
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        options[name] = texts[i + 1];
    }
    return options;
}

// One download by the device's own client.
struct Transfer {
    int sock = -1;             // the device's socket: ACKs go out from here
    int rrqSock = -1;          // the socket the read request went out from (same, or a second)
    sockaddr_in server{};      // where the read request went; then the server's transfer id
    bool serverKnown = false;  // the server's port has been learnt from its first answer
    std::string lastPacket;    // the last packet sent, for retransmission
    // A retransmission must leave from the socket of the original packet, because the server tells
    // transfers apart by port: rrqSock for the read request, sock for ACKs.
    int lastPacketSock = -1;
    // Timeouts in a row; an accepted OACK or new DATA block sets it back to 0, a repeated block
    // does not.
    int retries = 0;
    unsigned ackSent = 0;                     // ACKs handed to SendAck, for --drop-ack-every
    std::map<uint32_t, int> repeatsAnswered;  // per block number (0: the OACK)
};

// The result of sendto is ignored: a packet that could not be sent is handled like one lost on the
// way, by the retransmission timer.
void SendRaw(const Transfer& t, int sock, const std::string& packet)
{
    sendto(sock, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&t.server), sizeof t.server);
}

void SendAck(Transfer& t, uint16_t block)
{
    std::string ack;
    PutU16(ack, ACK);
    PutU16(ack, block);
    // Stored before the drop is decided, so an ACK that is held back is still what a repeated
    // block or the timer sends later.
    t.lastPacket = ack;
    t.lastPacketSock = t.sock;
    ++t.ackSent;
    // Dropped ACKs count too, duplicates and retransmissions do not. With --drop-ack-every 3 and
    // an OACK, the calls are for blocks 0, 1 and 2, so the ACK of block 2 is the first one
    // dropped.
    if (g_options.dropAckEvery > 0 && t.ackSent % static_cast<unsigned>(g_options.dropAckEvery) == 0) {
        Log("tftp drop ack block=" + std::to_string(block));
        return;
    }
    SendRaw(t, t.sock, ack);
    if (g_options.duplicateAcks) SendRaw(t, t.sock, ack);
}

// With `to` the error goes to a stranger and the transfer with the server continues. The packet is
// not stored as lastPacket, so an error is sent once and never repeated.
void SendError(const Transfer& t, uint16_t code, const std::string& message, const sockaddr_in* to = nullptr)
{
    std::string packet;
    PutU16(packet, ERROR);
    PutU16(packet, code);
    packet += message;
    packet += '\0';
    const sockaddr_in& target = to ? *to : t.server;
    sendto(t.sock, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

// A repeat of the last block (or of the OACK) is answered with the last ACK at most
// --answer-repeats times per block; after that only the retransmission timer answers.
void AnswerRepeat(Transfer& t, uint32_t block)
{
    // A block seen for the first time starts at 0. With a limit of 1, the first repeat of block 7
    // is answered and the second is not.
    int& answered = t.repeatsAnswered[block];
    if (answered >= g_options.answerRepeats) return;
    ++answered;
    // Goes around SendAck, so a repeat neither moves the drop count nor gets dropped or doubled.
    SendRaw(t, t.lastPacketSock, t.lastPacket);
}

// The time in milliseconds before the last packet is sent again: --retransmit-ms if set, otherwise
// the negotiated timeout, so 5 seconds give 5000.
std::chrono::milliseconds RetransmitTime()
{
    return std::chrono::milliseconds(g_options.retransmitMs > 0 ? g_options.retransmitMs
                                                                : 1000 * g_options.tftpTimeout);
}

// After the device stops acknowledging: stay silent, count what the server still sends, and
// end once it has been quiet for a while.
void DrainSilently(Transfer& t, const std::string& why)
{
    int ignored = 0;
    const auto end = Clock::now() + std::chrono::seconds(90);
    const auto quiet = 2 * RetransmitTime();
    auto quietUntil = Clock::now() + quiet;
    unsigned char buffer[70000];
    // Ends after 90 seconds at the latest, or after two retransmission periods without a packet,
    // which is 10 seconds for a period of 5. Each packet restarts the quiet period. The poll of
    // 100 ms keeps a request to exit from waiting long.
    while (Clock::now() < end && Clock::now() < quietUntil && !g_state.exitRequested) {
        pollfd p{t.sock, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (recv(t.sock, buffer, sizeof buffer, 0) > 0) {
            ++ignored;
            quietUntil = Clock::now() + quiet;
        }
    }
    Log("tftp silent " + why + " ignored=" + std::to_string(ignored));
}

// Sends the read request, then loops: wait for a packet until the deadline, check its sender, and
// handle it as ERROR, OACK or DATA. Blocks are appended to image, which must be empty on entry
// because its size is compared with tsize at the end. On failure it returns false with a reason,
// and image may hold part of the file.
bool OwnFetch(const TftpTarget& target, std::vector<unsigned char>& image, std::string& reason)
{
    const Options& o = g_options;
    Transfer t;
    t.sock = OpenUdp(reason);
    if (t.sock < 0) return false;
    t.rrqSock = t.sock;
    if (o.rrqFromOtherPort) {
        t.rrqSock = OpenUdp(reason);
        if (t.rrqSock < 0) {
            close(t.sock);
            return false;
        }
    }
    t.server.sin_family = AF_INET;
    t.server.sin_port = htons(target.port);
    t.server.sin_addr.s_addr = htonl(target.address);

    // 00 01 "/teloq3fa2.bi1" 00 "octet" 00 "tsize" 00 "0" 00 "timeout" 00 "5" 00 "blksize" 00 "512" 00
    std::string rrq;
    PutU16(rrq, RRQ);
    std::string optionsText = "tsize=0,timeout=" + std::to_string(o.tftpTimeout);
    // The NULs are added as single characters because a NUL inside a string literal would end the
    // text there.
    rrq += target.name + '\0' + "octet" + '\0' + "tsize" + '\0' + "0" + '\0' + "timeout" + '\0' +
           std::to_string(o.tftpTimeout) + '\0';
    if (o.blksize > 0) {
        rrq += std::string("blksize") + '\0' + std::to_string(o.blksize) + '\0';
        optionsText += ",blksize=" + std::to_string(o.blksize);
    }
    Log("tftp rrq name=" + target.name + " to=" + Endpoint(t.server) +
        " from=" + Endpoint(LocalOf(t.rrqSock, t.server)) + " options=" + optionsText +
        (o.rrqFromOtherPort ? " acks-from=" + Endpoint(LocalOf(t.sock, t.server)) : ""));
    t.lastPacket = rrq;
    t.lastPacketSock = t.rrqSock;
    SendRaw(t, t.rrqSock, rrq);

    // The size RFC 1350 fixes; it stays unless the server acknowledges a blksize.
    size_t blockSize = 512;
    uint32_t expected = 1;  // next DATA block, counted past 65,535 (the wire number wraps)
    bool started = false;   // an OACK or DATA has been accepted
    long tsize = -1;
    bool finished = false;
    bool finalAckDropped = false;
    unsigned char buffer[70000];
    // Moves only when a packet is accepted or something is retransmitted, so repeats and foreign
    // packets cannot put off the timeout.
    auto deadline = Clock::now() + RetransmitTime();

    // For failures inside the loop, while the sockets are still open. With one shared socket the
    // comparison keeps it from being closed twice.
    auto fail = [&](const std::string& why) {
        reason = why;
        close(t.sock);
        if (t.rrqSock != t.sock) close(t.rrqSock);
        return false;
    };

    while (!g_state.exitRequested) {
        pollfd fds[2] = {{t.sock, POLLIN, 0}, {t.rrqSock, POLLIN, 0}};
        const nfds_t count = t.rrqSock != t.sock ? 2 : 1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A deadline already past becomes 0, which still picks up a waiting packet; a negative
        // number would make poll wait without limit.
        int ready = poll(fds, count, left > 0 ? static_cast<int>(left) : 0);
        if (ready <= 0) {
            if (finished) {
                // Nobody repeated the final block: the timer sends the dropped final ACK once more.
                SendRaw(t, t.lastPacketSock, t.lastPacket);
                break;
            }
            // With 5 retries the packet is sent again five times, and the sixth timeout in a row
            // gives up.
            if (++t.retries > o.tftpRetries)
                return fail(started ? "timeout block=" + std::to_string(expected) : "timeout-no-answer");
            Log("tftp retransmit " + std::string(started ? "ack" : "rrq") + " try=" + std::to_string(t.retries));
            SendRaw(t, t.lastPacketSock, t.lastPacket);
            deadline = Clock::now() + RetransmitTime();
            continue;
        }
        int from = (fds[0].revents & POLLIN) ? t.sock : t.rrqSock;
        sockaddr_in source{};
        socklen_t sourceLength = sizeof source;
        ssize_t n = recvfrom(from, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&source), &sourceLength);
        // Four bytes hold the opcode and the block number or error code, so the reads and the n -
        // 4 below stay in bounds. A failed receive is skipped here as well. Exactly four bytes is
        // a valid DATA packet: an empty last block.
        if (n < 4) continue;
        // The server answers from a new port, its transfer id, so until its first answer only the
        // address is compared. After that the port must match too. A stranger gets ERROR 5 and the
        // download goes on.
        if (source.sin_addr.s_addr != t.server.sin_addr.s_addr ||
            (t.serverKnown && source.sin_port != t.server.sin_port)) {
            Log("tftp foreign packet from=" + Endpoint(source));
            SendError(t, 5, "Unknown transfer ID", &source);
            continue;
        }
        if (!t.serverKnown) {
            // From here on ACKs go to the learnt port instead of the one the request went to.
            t.server.sin_port = source.sin_port;
            t.serverKnown = true;
            if (source.sin_port != htons(target.port))
                Log("tftp server port=" + std::to_string(ntohs(source.sin_port)));
        }
        const uint16_t opcode = GetU16(buffer);
        if (opcode == ERROR) {
            // strnlen stops at the end of the packet if the server left out the closing NUL.
            std::string message(reinterpret_cast<const char*>(buffer) + 4,
                                strnlen(reinterpret_cast<const char*>(buffer) + 4, static_cast<size_t>(n) - 4));
            Log("tftp error code=" + std::to_string(GetU16(buffer + 2)) + " message=" + message);
            return fail("server-error");
        }
        if (opcode == OACK) {
            if (started) {
                // A second OACK before block 1 means ACK 0 did not arrive, so it is answered
                // again. Once a block has been accepted, a late OACK is ignored.
                if (expected == 1) AnswerRepeat(t, 0);
                continue;
            }
            auto options = ParseOptionList(buffer + 2, static_cast<size_t>(n) - 2);
            std::string text;
            for (const auto& [name, value] : options) text += " " + name + "=" + value;
            Log("tftp oack from=" + Endpoint(source) + text);
            // Holds one reason only, and later checks overwrite earlier ones: an OACK with neither
            // tsize nor timeout is reported as no-timeout.
            std::string bad;
            for (const auto& entry : options) {
                const std::string& name = entry.first;
                if (name != "tsize" && name != "timeout" && !(name == "blksize" && o.blksize > 0))
                    bad = "unrequested-" + name;
            }
            // Stricter than RFC 2347, which lets a server leave out options: tsize and timeout
            // must both come back, and the timeout unchanged.
            if (!options.count("tsize"))
                bad = "no-tsize";
            else if (options["tsize"].empty() || options["tsize"].find_first_not_of("0123456789") != std::string::npos)
                bad = "bad-tsize";
            if (options.count("timeout") == 0)
                bad = "no-timeout";
            else if (options["timeout"] != std::to_string(o.tftpTimeout))
                bad = "bad-timeout";
            // The server may leave blksize out or lower it, but not raise it: asked for 1428, an
            // answer of 1024 is used and 2048 is refused.
            if (options.count("blksize")) {
                long size = std::strtol(options["blksize"].c_str(), nullptr, 10);
                if (size < 8 || size > o.blksize)
                    bad = "bad-blksize";
                else
                    blockSize = static_cast<size_t>(size);
            }
            // Comes before the test of bad, so the fault wins whether or not the OACK was
            // acceptable.
            if (o.errorForOack) {
                Log("tftp oack rejected (fault)");
                SendError(t, 8, "Option negotiation refused");
                return fail("error-for-oack");
            }
            if (!bad.empty()) {
                Log("tftp oack bad reason=" + bad);
                SendError(t, 8, "Bad option acknowledgement");
                return fail("oack-" + bad);
            }
            tsize = std::strtol(options["tsize"].c_str(), nullptr, 10);
            Log("tftp oack ok tsize=" + std::to_string(tsize) + " blksize=" + std::to_string(blockSize));
            started = true;
            if (o.stopAckAfter == 0) {
                DrainSilently(t, "after-oack");
                return fail("stopped-acking");
            }
            // ACK 0 accepts the options and lets the server send block 1.
            SendAck(t, 0);
            t.retries = 0;
            deadline = Clock::now() + RetransmitTime();
            continue;
        }
        if (opcode != DATA) continue;
        const uint16_t block = GetU16(buffer + 2);
        const size_t size = static_cast<size_t>(n) - 4;
        // The wire number has 16 bits: when block 65537 is expected, a repeat of 65536 arrives as
        // 0. Without the test for expected > 1, a block 0 at the very start would pass for a
        // repeat. A repeated final block also lands here, as expected has already moved on.
        if (block == static_cast<uint16_t>(expected - 1) && expected > 1) {
            AnswerRepeat(t, expected - 1);
            continue;
        }
        if (finished || block != static_cast<uint16_t>(expected)) continue;
        if (size > blockSize) {
            SendError(t, 4, "Block too large");
            return fail("block-too-large");
        }
        // DATA as the first answer means the server ignored the options: blocks are 512 bytes and
        // tsize stays -1, which skips the size check at the end.
        if (!started) Log("tftp no oack: plain transfer");
        started = true;
        image.insert(image.end(), buffer + 4, buffer + n);
        // A block shorter than the block size ends the file. A file of 1024 bytes in blocks of 512
        // therefore needs a third, empty block.
        const bool last = size < blockSize;
        // With a limit of 3, blocks 1 to 3 are acknowledged and the arrival of block 4 starts the
        // silence. A negative value turns this off.
        if (o.stopAckAfter >= 0 && expected > static_cast<uint32_t>(o.stopAckAfter)) {
            DrainSilently(t, "after-block=" + std::to_string(o.stopAckAfter));
            return fail("stopped-acking");
        }
        SendAck(t, block);
        t.retries = 0;
        ++expected;
        deadline = Clock::now() + RetransmitTime();
        if (last) {
            finished = true;
            // A dropped final ACK leaves the server repeating the block: stay for one timer period
            // to answer it, as the block repeats arrive.
            finalAckDropped = o.dropAckEvery > 0 && t.ackSent % static_cast<unsigned>(o.dropAckEvery) == 0;
            if (!finalAckDropped) break;
        }
    }
    close(t.sock);
    if (t.rrqSock != t.sock) close(t.rrqSock);
    // Without finished the loop can only have ended because the device was asked to exit.
    if (!finished) {
        reason = "ended";
        return false;
    }
    if (tsize >= 0 && static_cast<size_t>(tsize) != image.size()) {
        reason = "size-mismatch tsize=" + std::to_string(tsize);
        return false;
    }
    return true;
}

// Runs a real client, its output logged line by line, within a time limit.
bool RunClient(const std::vector<std::string>& args, const std::string& outPath, std::vector<unsigned char>& image,
               std::string& reason)
{
    std::string line = "tftp client run:";
    for (const auto& a : args) line += " " + a;
    Log(line);
    // The pointers lead into args, which must stay unchanged until execvp. The array is built
    // before fork, so the child has no memory to allocate between fork and exec.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        reason = "pipe";
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        reason = "fork";
        return false;
    }
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        // The child's spare pipe ends are closed so that only its stdout and stderr keep the pipe
        // open.
        close(pipeFds[0]);
        close(pipeFds[1]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        execvp(argv[0], argv.data());
        // Reached only if execvp failed, and reported as client-exit=127. _exit does not flush the
        // output buffers copied from the parent, which would print their text twice.
        _exit(127);
    }
    // While the parent held the write end, read would never report the end of the output and the
    // loop would not finish.
    close(pipeFds[1]);
    g_clientPid = pid;
    const auto end = Clock::now() + std::chrono::seconds(120);
    std::string pending;
    bool killed = false;
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        // Wakes at least every 100 ms, so the time limit is noticed even if the client prints
        // nothing.
        if (poll(&p, 1, 100) > 0) {
            char chunk[1024];
            ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
            if (n <= 0) break;
            // Keeps an unfinished line for the next read: "abc\nde" logs "abc" and leaves "de"
            // waiting.
            pending.append(chunk, static_cast<size_t>(n));
            size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                Log("tftp client: " + pending.substr(0, nl));
                pending.erase(0, nl + 1);
            }
        }
        if (!killed && Clock::now() > end) {
            kill(pid, SIGKILL);
            killed = true;
        }
    }
    if (!pending.empty()) Log("tftp client: " + pending);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    g_clientPid = 0;
    std::ifstream in(outPath, std::ios::binary);
    // Replaces whatever image held; a file that cannot be opened gives an empty image.
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Tested before the exit status, or a client stopped at the limit would appear as
    // client-exit=137, that is 128 plus signal 9.
    if (killed) {
        reason = "client-time-limit";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        reason = "client-exit=" + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        return false;
    }
    return true;
}

}  // namespace

void StopClient()
{
    // Takes the pid and clears it in one step, so two callers cannot both signal it. The test for
    // 0 matters because kill with pid 0 signals the device's own process group. RunClient still
    // collects the ended client.
    pid_t pid = g_clientPid.exchange(0);
    if (pid > 0) kill(pid, SIGKILL);
}

bool FetchImage(const TftpTarget& target, std::vector<unsigned char>& image, std::string& reason)
{
    const Options& o = g_options;
    if (o.tftpClient == TftpClientKind::Own) return OwnFetch(target, image, reason);

    static int serial = 0;
    const std::string outPath =
        "/tmp/teloq-device-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".img";
    // Removes a leftover of the same name, which would otherwise be read as this download if the
    // client wrote nothing.
    std::remove(outPath.c_str());
    const std::string port = std::to_string(target.port);
    const std::string timeout = std::to_string(o.tftpTimeout);
    std::vector<std::string> args;
    switch (o.tftpClient) {
    case TftpClientKind::Curl:
        // curl drops the URL path's first '/', so the name keeps its own after it.
        args = {"curl", "-s", "-S",    "--max-time",
                "120",  "-o", outPath, "tftp://" + target.host + ":" + port + "/" + target.name};
        // Inserted right after the program name; with --blksize 0 the option is not passed at all.
        if (o.blksize > 0) args.insert(args.begin() + 1, {"--tftp-blksize", std::to_string(o.blksize)});
        break;
    case TftpClientKind::Atftp:
        args = {"atftp", "--option", "tsize 0", "--option", "timeout " + timeout};
        if (o.blksize > 0) args.insert(args.end(), {"--option", "blksize " + std::to_string(o.blksize)});
        args.insert(args.end(), {"-g", "-r", target.name, "-l", outPath, target.host, port});
        break;
    // The tftp-hpa client gets neither the timeout nor the block size from the device's options.
    default:
        args = {"tftp", "-m", "binary", target.host, port, "-c", "get", target.name, outPath};
        break;
    }
    // The result is kept so that the temporary file is removed after a failure too; RunClient has
    // read it into image by then.
    bool ok = RunClient(args, outPath, image, reason);
    std::remove(outPath.c_str());
    return ok;
}

}  // namespace device
