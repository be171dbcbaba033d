// The fleet runner's parts and what they share: the children's start, events and end
// (fleet.cpp), the live lines, the summary and the report (fleet_view.cpp). The device list is read
// in device_list.cpp.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "unattended/children.h"
#include "unattended/fleet.h"

namespace fleet {

using Clock = std::chrono::steady_clock;

// One device of the run, from its start to its end.
struct DeviceRun {
    FleetDevice device;
    enum class State { waiting, running, done } state = State::waiting;
    children::Child child;  // its standard output: its JSON events; its standard error: the failure text
    std::string errText;
    Clock::time_point started;
    double seconds = 0;
    std::string phase = "waiting";
    std::string printedPhase;  // the last stage printed as a plain line
    std::string versionBefore;
    std::string versionAfter;
    bool haveOutcome = false;
    int status = 1;
    std::string result = "not started";
    std::string message;
    double cpuSeconds = 0;
    long maxRssKib = 0;
};

// The text without the white space around it.
std::string Trim(const std::string& text);
// The first line of a text, trimmed.
std::string FirstLine(const std::string& text);

class Fleet {
public:
    explicit Fleet(const FleetPlan& plan) : plan_(plan)
    {
        for (const FleetDevice& device : plan.devices) {
            DeviceRun run;
            run.device = device;
            runs_.push_back(run);
        }
        terminal_ = children::LiveTerminal();
    }

    int Run();

private:
    bool Start(DeviceRun& run);
    void Read(DeviceRun& run);
    void Reap();
    void Show(bool final);
    void Interrupt(bool hard);
    std::string Line(const DeviceRun& run) const;
    void Summary() const;
    bool WriteReport() const;
    int Status() const;

    const FleetPlan& plan_;
    std::vector<DeviceRun> runs_;
    std::string password_;  // the run's, or asked once on the terminal
    bool havePassword_ = false;
    bool terminal_ = false;
    bool interrupted_ = false;
    Clock::time_point interruptedAt_;
    FILE* log_ = nullptr;
    int liveLines_ = 0;            // lines of the live block on the terminal
    std::size_t printedDone_ = 0;  // finished devices already printed above it
    std::vector<std::size_t> doneOrder_;
    std::string executable_;
};

}  // namespace fleet
