// Runs the simulated device as a process of its own for a test and reads what it printed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class SimulatedDevice {
public:
    // Starts the device with these options and waits until it listens (or has given up).
    explicit SimulatedDevice(std::vector<std::string> options)
    {
        char name[] = "/tmp/teloq-device-log-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        close(fd);
        logPath_ = name;
        // Bounded: the device ends by itself even if the test never stops it.
        options.insert(options.end(), {"--max-seconds", "120"});
        std::vector<std::string> words{TELOQ_DEVICE};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath_.c_str(), O_WRONLY | O_TRUNC, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
            const std::string log = Log();
            // A device that refuses connections on purpose never listens; it says so instead.
            if (log.find("listening http=") != std::string::npos || log.find("http refusing") != std::string::npos) {
                listening_ = true;
                break;
            }
            if (log.find("error") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~SimulatedDevice()
    {
        Stop();
        if (!logPath_.empty()) unlink(logPath_.c_str());
    }
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    bool ok() const { return listening_; }

    // Ends the device process this object started, by its id.
    void Stop()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    std::string Log() const
    {
        std::ifstream in(logPath_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Lines of the log that contain the text.
    int Count(const std::string& text) const
    {
        std::istringstream lines(Log());
        int count = 0;
        for (std::string line; std::getline(lines, line);) count += line.find(text) != std::string::npos;
        return count;
    }

private:
    pid_t pid_ = -1;
    bool listening_ = false;
    std::string logPath_;
};
