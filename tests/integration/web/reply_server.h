// A loopback HTTP peer for the request tests: reads each request head and answers with a scripted reply.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ScriptedReply {
    std::string bytes{};       // sent once the request head (up to the empty line) has arrived
    int pieceSize = 0;         // > 0: sent in pieces of this size with pauseMs between them
    int pauseMs = 0;
    int holdOpenMs = 0;        // the connection stays open this long after the reply
    bool neverAnswer = false;  // reads the request, then holds the connection until the server stops
    bool closeAtOnce = false;  // closes as soon as the request head is in, without a byte
};

// What one connection brought.
struct ServedConnection {
    std::string request;
    std::uint16_t peerPort = 0;
    bool sendFailed = false;     // the peer closed before the whole reply was written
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
        thread_ = std::thread([this] { Serve(); });
    }
    ~ReplyServer()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    ReplyServer(const ReplyServer&) = delete;
    ReplyServer& operator=(const ReplyServer&) = delete;

    bool ok() const { return listener_ >= 0; }
    std::uint16_t port() const { return port_; }
    // Waits up to timeLimitMs for n connections to have been served completely.
    std::vector<ServedConnection> Served(std::size_t n = 0, int timeLimitMs = 5000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (served_.size() >= n || std::chrono::steady_clock::now() > until) return served_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    static constexpr int sessionLimitMs = 20000;  // no connection is held longer than this

    bool WaitReadable(int fd, int ms)
    {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    }

    void Serve()
    {
        while (!stop_) {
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
            std::lock_guard<std::mutex> lock(mutex_);
            served_.push_back(served);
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
        while (served.request.find("\r\n\r\n") == std::string::npos && elapsedMs() < 5000 && !stop_) {
            if (!WaitReadable(connection, 20)) continue;
            const ssize_t n = recv(connection, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            served.request.append(chunk, static_cast<std::size_t>(n));
        }
        if (reply.closeAtOnce) return;
        if (reply.neverAnswer) {
            // Held until the server stops or the peer goes away.
            while (!stop_ && elapsedMs() < sessionLimitMs) {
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
        while (elapsedMs() - holdStart < reply.holdOpenMs && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::vector<ScriptedReply> replies_;
    std::size_t count_ = 0;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<ServedConnection> served_;
    std::thread thread_;
};
