// The simulated device as a child process whose event lines go to a file.
#include "tests/support/device_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Runs the device with its standard output in a log file, which the queries read afresh at each
// call, so no thread or lock is needed. The constructor polls that file for a start-up line, and
// the destructor ends the child and deletes the file. The counter, together with the process id,
// gives each object in a test process its own log name.
std::atomic<int> runs{0};

}  // namespace

DeviceRun::DeviceRun(const std::string& device, const std::vector<std::string>& args)
    : logPath_("/tmp/teloq-device-run-" + std::to_string(getpid()) + "-" + std::to_string(runs++) + ".log")
{
    std::vector<std::string> all = {device, "--max-seconds", "120"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log < 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(log, 1);
        close(log);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The child has its own copy of the descriptor; the parent reads the log by path.
    close(log);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        std::string text = Transcript();
        if (text.find("listening") != std::string::npos || text.find("http refusing") != std::string::npos ||
            waitpid(pid_, nullptr, WNOHANG) == pid_) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

DeviceRun::~DeviceRun()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(logPath_.c_str());
}

std::string DeviceRun::Transcript() const
{
    std::ifstream in(logPath_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string DeviceRun::DownloadedSha256() const
{
    const std::string text = Transcript();
    std::size_t line = text.find("tftp done bytes=");
    if (line == std::string::npos) {
        return "";
    }
    std::size_t at = text.find(" sha256=", line);
    std::size_t end = text.find('\n', line);
    // The hash must stand on the same line: if the first " sha256=" comes after that line's
    // newline, it belongs to a later line and the result is empty.
    if (at == std::string::npos || (end != std::string::npos && at > end)) {
        return "";
    }
    at += std::strlen(" sha256=");
    // Takes the text up to the newline, or to the end of the log when the line is still
    // unterminated.
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}
