// A scripted TFTP client on a loopback UDP socket, for driving the tool's server from tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tftp_peer {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

struct Datagram {
    Bytes bytes;
    std::uint32_t fromAddress = 0;  // host order
    std::uint16_t fromPort = 0;
    Clock::time_point at;

    std::uint16_t Opcode() const
    {
        return bytes.size() >= 2 ? static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]) : 0;
    }
    std::uint16_t Block() const { return bytes.size() >= 4 ? static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]) : 0; }
    Bytes Payload() const { return bytes.size() >= 4 ? Bytes(bytes.begin() + 4, bytes.end()) : Bytes{}; }
};

inline std::uint32_t Ip(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return ntohl(a.s_addr);
}

// One UDP socket bound to a loopback address and an ephemeral (or given) port.
struct Peer {
    int fd = -1;
    std::uint32_t address = 0;
    std::uint16_t port = 0;

    explicit Peer(const char* ip = "127.0.0.1", std::uint16_t wantedPort = 0)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(wantedPort);
        a.sin_addr.s_addr = htonl(Ip(ip));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        address = ntohl(a.sin_addr.s_addr);
        port = ntohs(a.sin_port);
    }
    ~Peer()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void Send(std::uint32_t toAddress, std::uint16_t toPort, const Bytes& bytes) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(toPort);
        a.sin_addr.s_addr = htonl(toAddress);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

    // The next datagram within the time limit, or none.
    std::optional<Datagram> Receive(int timeLimitMs) const
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeLimitMs) <= 0) {
            return std::nullopt;
        }
        Datagram d;
        d.bytes.resize(2048);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = ::recvfrom(fd, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) {
            return std::nullopt;
        }
        d.at = Clock::now();
        d.bytes.resize(static_cast<std::size_t>(n));
        d.fromAddress = ntohl(from.sin_addr.s_addr);
        d.fromPort = ntohs(from.sin_port);
        return d;
    }
};

inline Bytes Ack(std::uint16_t block)
{
    return {0, 4, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block & 0xff)};
}

inline Bytes Error(std::uint16_t code, const std::string& text)
{
    Bytes b{0, 5, static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xff)};
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

// A request (opcode 1 or 2) with the name, the mode and option pairs, each NUL-terminated.
inline Bytes Request(std::uint16_t opcode, const std::string& name, const std::string& mode = "octet",
                     const std::vector<std::string>& options = {})
{
    Bytes b{0, static_cast<std::uint8_t>(opcode)};
    for (const std::string* text : {&name, &mode}) {
        b.insert(b.end(), text->begin(), text->end());
        b.push_back(0);
    }
    for (const std::string& text : options) {
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
    }
    return b;
}

// The option acknowledgement the server must send for an image of this size.
inline Bytes ExpectedOptionAck(std::uint32_t imageSize)
{
    std::string text = std::string("\0\6tsize\0", 8) + std::to_string(imageSize) +
                       std::string(
                           "\0timeout\0"
                           "5\0",
                           11);
    return Bytes(text.begin(), text.end());
}

// A device-like client after its read request: acknowledges the OACK and each new block; can lose
// the acknowledgements of one block, answer repeated blocks a limited number of times, and sends its
// last ACK again when nothing has arrived for retryMs (every datagram restarts that timer).
struct Script {
    int lostAckBlock = -1;   // block whose ACKs are lost on the way (0 = the OACK's)
    int lostAcks = 0;        // how many transmissions of that ACK are lost
    int repeatAnswers = -1;  // answers to repeated blocks (-1 = always)
    int retryMs = 5000;
    int stopAfterBlock = -1;                          // stops acknowledging after this block (it is not acknowledged)
    int timeLimitMs = 60000;                          // the whole run
    int firstBlock = 0;                               // the block expected first (0: the OACK)
    std::function<void(const Datagram&)> onDatagram;  // sees every datagram from the server
    const std::atomic<bool>* stop = nullptr;          // ends the run early when it becomes true
};

struct Outcome {
    bool finished = false;            // the last (short) block arrived and was acknowledged
    Bytes file;                       // the blocks received in order
    std::vector<Datagram> datagrams;  // every datagram from the server, in order
};

inline Outcome RunClient(const Peer& peer, std::uint32_t serverAddress, std::uint16_t serverPort, const Script& script)
{
    Outcome out;
    int next = script.firstBlock;  // the block expected next; 0 = the OACK
    int lostLeft = script.lostAcks;
    int answersLeft = script.repeatAnswers;
    int lastAcked = -1;
    auto sendAck = [&](int block) {
        lastAcked = block;
        if (block == script.lostAckBlock && lostLeft > 0) {
            --lostLeft;
            return;
        }
        peer.Send(serverAddress, serverPort, Ack(static_cast<std::uint16_t>(block)));
    };
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(script.timeLimitMs);
    Clock::time_point lastHeard = Clock::now();
    while (Clock::now() < end && (script.stop == nullptr || !script.stop->load())) {
        auto d = peer.Receive(20);
        if (!d) {
            if (lastAcked >= 0 && Clock::now() - lastHeard >= std::chrono::milliseconds(script.retryMs)) {
                lastHeard = Clock::now();
                sendAck(lastAcked);
            }
            continue;
        }
        lastHeard = d->at;
        out.datagrams.push_back(*d);
        if (script.onDatagram) {
            script.onDatagram(*d);
        }
        int block = d->Opcode() == 6 ? 0 : (d->Opcode() == 3 ? d->Block() : -1);
        if (block < 0 || (script.stopAfterBlock >= 0 && block > script.stopAfterBlock)) {
            continue;
        }
        if (block == next) {
            if (block > 0) {
                Bytes payload = d->Payload();
                out.file.insert(out.file.end(), payload.begin(), payload.end());
            }
            sendAck(block);
            ++next;
            if (block > 0 && d->bytes.size() < 4 + 512) {
                out.finished = true;
                return out;
            }
        } else if (block == next - 1 && answersLeft != 0) {
            if (answersLeft > 0) {
                --answersLeft;
            }
            sendAck(block);
        }
    }
    return out;
}

}  // namespace tftp_peer
