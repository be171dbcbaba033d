// Test helpers for the simulated device: the child process, its event lines, plain HTTP.
#include "tests/support/device_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>

// Runs the device as a child with its standard output on a pipe, and lets a test query the lines
// it prints. A reader thread in Read fills lines_ and sets ended_ when the pipe ends; lock_ guards
// both, and changed_ wakes the constructor and WaitFor to look again. The constructor returns
// after a start-up line, the end of the output or five seconds, whichever comes first. The free
// functions stand apart from the class: they make one HTTP exchange, build its request, pick out
// header parameters and hash text.
DeviceProcess::DeviceProcess(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {TELOQ_DEVICE, "--max-seconds", "120"};
    all.insert(all.end(), args.begin(), args.end());
    // argv points into the strings of all, so all must stay unchanged from here until execv.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execv(argv[0], argv.data());
        // Reached when execv fails. _exit skips the exit handlers and stdio buffers copied from
        // the test process; the pipe closes with the child, so the wait below ends early.
        _exit(127);
    }
    // The parent must drop its copy of the write end, or read would never report the end of the
    // output.
    close(fds[1]);
    reader_ = std::thread(&DeviceProcess::Read, this, fds[0]);
    // Ready once the web server listens (or deliberately does not).
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(5), [this] {
        for (const auto& line : lines_)
            if (line.rfind("listening", 0) == 0 || line.rfind("http refusing", 0) == 0) return true;
        return ended_;
    });
}

DeviceProcess::~DeviceProcess()
{
    if (pid_ > 0) {
        bool reaped;
        {
            std::lock_guard<std::mutex> guard(lock_);
            reaped = reaped_;
        }
        // Once WaitExit has reaped the child, its id may belong to another process, so it must not
        // be signalled.
        if (!reaped) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Joined after the kill, because the reader can sit in read until the child's end of the pipe
    // closes.
    if (reader_.joinable()) reader_.join();
}

void DeviceProcess::Read(int fd)
{
    // Keeps an unfinished line between reads: the chunk "a\nb" stores "a" and holds "b" until its
    // newline arrives.
    std::string pending;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        pending.append(chunk, static_cast<size_t>(n));
        size_t nl;
        // Taken after the blocking read, so callers can search lines_ while the device is silent.
        std::lock_guard<std::mutex> guard(lock_);
        while ((nl = pending.find('\n')) != std::string::npos) {
            lines_.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
        changed_.notify_all();
    }
    close(fd);
    std::lock_guard<std::mutex> guard(lock_);
    ended_ = true;
    changed_.notify_all();
}

std::string DeviceProcess::WaitFor(const std::string& needle, int timeoutMs, int count)
{
    std::unique_lock<std::mutex> guard(lock_);
    std::string found;
    auto match = [&] {
        int seen = 0;
        for (const auto& line : lines_)
            if (line.find(needle) != std::string::npos && ++seen == count) {
                found = line;
                return true;
            }
        return ended_;
    };
    changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), match);
    return found;
}

int DeviceProcess::Count(const std::string& needle)
{
    std::lock_guard<std::mutex> guard(lock_);
    int seen = 0;
    for (const auto& line : lines_)
        if (line.find(needle) != std::string::npos) ++seen;
    return seen;
}

std::string DeviceProcess::Transcript()
{
    std::lock_guard<std::mutex> guard(lock_);
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    return all;
}

int DeviceProcess::WaitExit(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            std::lock_guard<std::mutex> guard(lock_);
            reaped_ = true;
            // Death by a signal gives 128 plus its number, as in shells: SIGKILL (9) becomes 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

HttpExchange Exchange(int port, const std::string& request, int limitMs)
{
    HttpExchange result;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        result.endError = errno;
        close(fd);
        return result;
    }
    result.connected = true;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    char chunk[65536];
    for (;;) {
        // The limit covers the whole reply, not each receive, so a peer that trickles bytes cannot
        // stretch it.
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0) {
            // A connection reset ends here; bytes received before it stay in reply.
            result.endError = errno;
            break;
        }
        if (n == 0) break;
        result.reply.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return result;
}

std::string GetRequest(const std::string& target, const std::string& authorization)
{
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!authorization.empty()) request += "Authorization: " + authorization + "\r\n";
    return request + "\r\n";
}

std::string QuotedParam(const std::string& text, const std::string& name)
{
    const std::string key = name + "=\"";
    size_t at = text.find(key);
    // A longer name ending in this one (cnonce for nonce) is not it.
    while (at != std::string::npos && at > 0 && std::isalpha(static_cast<unsigned char>(text[at - 1])))
        at = text.find(key, at + 1);
    if (at == std::string::npos) return "";
    size_t start = at + key.size();
    size_t end = text.find('"', start);
    // Without a closing quote, end is npos and the count reaches past the text, so substr returns
    // the rest.
    return text.substr(start, end - start);
}

namespace {
std::string DigestHex(const EVP_MD* md, const std::string& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out, &length, md, nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        // High half first: 0xa7 gives digits[10] and digits[7], "a7".
        hex += digits[out[i] >> 4];
        hex += digits[out[i] & 15];
    }
    return hex;
}
}  // namespace

std::string Md5HexOf(const std::string& data)
{
    return DigestHex(EVP_md5(), data);
}
std::string Sha256HexOf(const std::string& data)
{
    return DigestHex(EVP_sha256(), data);
}
