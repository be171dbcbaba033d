// The simulated device as a child process without any helper thread in the test process: its event
// lines go to a file that is read on demand. Tests that later fork the tool (RunInChild) use it so
// that the fork happens in a single-threaded process, as ThreadSanitizer requires.
#pragma once

#include <string>
#include <vector>

class DeviceRun {
public:
    // Starts `device` (the teloq-device executable) with the options and a 120 s lifetime; returns
    // once its web server listens, or deliberately does not, or after 5 s.
    DeviceRun(const std::string& device, const std::vector<std::string>& args);
    ~DeviceRun();
    DeviceRun(const DeviceRun&) = delete;
    DeviceRun& operator=(const DeviceRun&) = delete;

    // The file that receives the device's lines.
    const std::string& LogPath() const { return logPath_; }
    // Every line the device has printed so far.
    std::string Transcript() const;
    // The SHA-256 in the device's first "tftp done bytes=N sha256=H" line: the image it received
    // complete; "" when it has received none.
    std::string DownloadedSha256() const;

private:
    std::string logPath_;
    int pid_ = -1;
};
