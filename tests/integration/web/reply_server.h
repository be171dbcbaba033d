// A loopback HTTP peer for the request tests: reads each request head and answers with a scripted reply.
// It serves from a forked process of its own, so that a test process stays single-threaded when it forks
// the tool; what each connection brought comes back over a pipe.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

struct ScriptedReply {
    std::string bytes{};  // sent once the request head (up to the empty line) has arrived
    int pieceSize = 0;    // > 0: sent in pieces of this size with pauseMs between them
    int pauseMs = 0;
    int holdOpenMs = 0;        // the connection stays open this long after the reply
    bool neverAnswer = false;  // reads the request, then holds the connection until the server stops
    bool closeAtOnce = false;  // closes as soon as the request head is in, without a byte
};

// What one connection brought.
struct ServedConnection {
    std::string request;
    std::uint16_t peerPort = 0;
    bool sendFailed = false;  // the peer closed before the whole reply was written
    std::size_t bytesSent = 0;
};

class ReplyServer {
public:
    // Connection n is answered with replies[n], the last entry again for every further connection.
    explicit ReplyServer(std::vector<ScriptedReply> replies, std::uint32_t address = INADDR_LOOPBACK,
                         std::uint16_t port = 0)
        : replies_(std::move(replies))
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(address);
        local.sin_port = htons(port);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(listener_, 8) != 0) {
            close(listener_);
            listener_ = -1;
            return;
        }
        socklen_t length = sizeof local;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
        int results[2];
        int stop[2];
        if (pipe2(results, O_CLOEXEC) != 0) {
            Abandon();
            return;
        }
        if (pipe2(stop, O_CLOEXEC) != 0) {
            close(results[0]);
            close(results[1]);
            Abandon();
            return;
        }
        server_ = fork();
        if (server_ == 0) {
            // The server process: serves until the test's end of the stop pipe closes.
            close(results[0]);
            close(stop[1]);
            resultsPipe_ = results[1];
            stopPipe_ = stop[0];
            signal(SIGPIPE, SIG_IGN);
            Serve();
            _exit(0);
        }
        close(results[1]);
        close(stop[0]);
        close(listener_);
        listener_ = -1;
        resultsPipe_ = results[0];
        stopPipe_ = stop[1];
        if (server_ < 0) {
            close(resultsPipe_);
            close(stopPipe_);
            resultsPipe_ = stopPipe_ = -1;
            return;
        }
        ok_ = true;
    }
    ~ReplyServer()
    {
        if (server_ > 0) {
            close(stopPipe_);
            close(resultsPipe_);
            // A connection in progress ends within one poll; a send blocked on a peer that stopped
            // reading is cut short after the session limit.
            int status = 0;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(sessionLimitMs);
            while (waitpid(server_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > until) {
                    kill(server_, SIGKILL);
                    waitpid(server_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        if (listener_ >= 0) close(listener_);
    }
    ReplyServer(const ReplyServer&) = delete;
    ReplyServer& operator=(const ReplyServer&) = delete;

    bool ok() const { return ok_; }
    std::uint16_t port() const { return port_; }
    // Waits up to timeLimitMs for n connections to have been served completely; with n = 0, what has
    // been served by now.
    std::vector<ServedConnection> Served(std::size_t n = 0, int timeLimitMs = 5000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
        while (ok_ && TakeRecords() < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            pollfd p{resultsPipe_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 50))) > 0 && ReadResults() <= 0) break;
        }
        TakeRecords();
        return served_;
    }

private:
    static constexpr int sessionLimitMs = 20000;  // no connection is held longer than this

    // One record on the results pipe per connection: this head, then the request's bytes.
    struct RecordHead {
        std::uint64_t requestSize;
        std::uint64_t bytesSent;
        std::uint16_t peerPort;
        std::uint8_t sendFailed;
    };

    void Abandon()
    {
        close(listener_);
        listener_ = -1;
    }

    bool WaitReadable(int fd, int ms)
    {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    }

    // In the server process: the test has closed its end of the stop pipe (or has ended).
    bool Stopped()
    {
        pollfd p{stopPipe_, POLLIN, 0};
        return poll(&p, 1, 0) != 0;
    }

    // In the test process: what the pipe holds now, appended to pending_; 0 at its end.
    ssize_t ReadResults()
    {
        char chunk[4096];
        const ssize_t n = read(resultsPipe_, chunk, sizeof chunk);
        if (n > 0) pending_.append(chunk, static_cast<std::size_t>(n));
        return n;
    }

    // In the test process: the whole records read so far moved to served_; their count.
    std::size_t TakeRecords()
    {
        for (pollfd p{resultsPipe_, POLLIN, 0}; poll(&p, 1, 0) > 0 && ReadResults() > 0;) {}
        for (;;) {
            RecordHead head{};
            if (pending_.size() < sizeof head) break;
            std::memcpy(&head, pending_.data(), sizeof head);
            if (pending_.size() < sizeof head + head.requestSize) break;
            ServedConnection served;
            served.request = pending_.substr(sizeof head, head.requestSize);
            served.peerPort = head.peerPort;
            served.sendFailed = head.sendFailed != 0;
            served.bytesSent = head.bytesSent;
            served_.push_back(served);
            pending_.erase(0, sizeof head + head.requestSize);
        }
        return served_.size();
    }

    // In the server process: one connection's record onto the results pipe.
    void Report(const ServedConnection& served)
    {
        RecordHead head{served.request.size(), served.bytesSent, served.peerPort,
                        static_cast<std::uint8_t>(served.sendFailed)};
        std::string record(reinterpret_cast<const char*>(&head), sizeof head);
        record += served.request;
        for (std::size_t at = 0; at < record.size();) {
            const ssize_t n = write(resultsPipe_, record.data() + at, record.size() - at);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }

    void Serve()
    {
        while (!Stopped()) {
            if (!WaitReadable(listener_, 20)) continue;
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int connection = accept(listener_, reinterpret_cast<sockaddr*>(&peer), &length);
            if (connection < 0) continue;
            ServedConnection served;
            served.peerPort = ntohs(peer.sin_port);
            const ScriptedReply& reply = replies_[std::min(count_, replies_.size() - 1)];
            ++count_;
            Answer(connection, reply, served);
            close(connection);
            Report(served);
        }
    }

    void Answer(int connection, const ScriptedReply& reply, ServedConnection& served)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto elapsedMs = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        };
        // A peer that stops reading must not hold the server beyond the session limit.
        timeval sendLimit{sessionLimitMs / 1000, 0};
        setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
        char chunk[4096];
        while (served.request.find("\r\n\r\n") == std::string::npos && elapsedMs() < 5000 && !Stopped()) {
            if (!WaitReadable(connection, 20)) continue;
            const ssize_t n = recv(connection, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            served.request.append(chunk, static_cast<std::size_t>(n));
        }
        if (reply.closeAtOnce) return;
        if (reply.neverAnswer) {
            // Held until the server stops or the peer goes away.
            while (!Stopped() && elapsedMs() < sessionLimitMs) {
                if (WaitReadable(connection, 20) && recv(connection, chunk, sizeof chunk, 0) <= 0) return;
            }
            return;
        }
        const std::size_t piece = reply.pieceSize > 0 ? static_cast<std::size_t>(reply.pieceSize) : reply.bytes.size();
        while (served.bytesSent < reply.bytes.size() && elapsedMs() < sessionLimitMs) {
            const std::size_t size = std::min(piece, reply.bytes.size() - served.bytesSent);
            const ssize_t n = send(connection, reply.bytes.data() + served.bytesSent, size, MSG_NOSIGNAL);
            if (n <= 0) {
                served.sendFailed = true;
                return;
            }
            served.bytesSent += static_cast<std::size_t>(n);
            if (reply.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
        }
        const auto holdStart = elapsedMs();
        while (elapsedMs() - holdStart < reply.holdOpenMs && !Stopped())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::vector<ScriptedReply> replies_;
    std::size_t count_ = 0;  // server process: connections accepted so far
    int listener_ = -1;      // server process only, once it is forked
    std::uint16_t port_ = 0;
    bool ok_ = false;
    pid_t server_ = -1;
    int resultsPipe_ = -1;  // the test reads its end, the server writes its own
    int stopPipe_ = -1;     // the test holds the writing end; closing it stops the server
    std::string pending_;   // test process: bytes of a record not yet whole
    std::vector<ServedConnection> served_;
};
