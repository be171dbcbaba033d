// Test helpers for the simulated device: running it as a child process and reading its event
// lines, and a plain HTTP exchange over a loopback socket.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The teloq-device executable, started with the given options (plus a short lifetime).
class DeviceProcess {
public:
    explicit DeviceProcess(const std::vector<std::string>& args);
    ~DeviceProcess();
    DeviceProcess(const DeviceProcess&) = delete;
    DeviceProcess& operator=(const DeviceProcess&) = delete;

    // Waits until `count` lines contain `needle`; returns the last of them, or "" on time-out.
    std::string WaitFor(const std::string& needle, int timeoutMs, int count = 1);
    int Count(const std::string& needle);
    std::string Transcript();
    // Waits for the process to end by itself; its exit code, or -1 on time-out.
    int WaitExit(int timeoutMs);

private:
    void Read(int fd);
    int pid_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    bool reaped_ = false;
};

struct HttpExchange {
    bool connected = false;
    std::string reply;      // every byte received
    int endError = 0;       // errno of the receive that ended it (0: orderly close)
    bool timedOut = false;  // still open when the time limit came
};

// Connects to 127.0.0.1:port, sends `request` and reads until the peer closes or `limitMs`.
HttpExchange Exchange(int port, const std::string& request, int limitMs = 5000);
std::string GetRequest(const std::string& target, const std::string& authorization = "");

// Value of a quoted parameter in a header text, e.g. nonce="..."; "" when absent.
std::string QuotedParam(const std::string& text, const std::string& name);
std::string Md5HexOf(const std::string& data);
std::string Sha256HexOf(const std::string& data);
