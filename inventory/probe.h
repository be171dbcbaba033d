// Probing many addresses at once for a device's web page: the system's own request from the system's
// local port range, each connection non-blocking and bounded in time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "state/device.h"

enum class ProbeResult {
    device,           // 200 with the five labelled values
    passwordNeeded,   // 401 with a Digest challenge, no credentials given
    passwordRefused,  // 401 with a Digest challenge again after the credentials were sent
};

struct ProbeFind {
    std::uint32_t address;  // host order
    ProbeResult result;
    struct DeviceInfo values;  // the page's values (device only)
    std::string realm;         // the challenge's realm (a challenge seen)
};

struct ProbeSettings {
    std::string user;      // with a password: answer Digest challenges
    std::string password;  // "" for none: no Authorization line is ever sent
    int maxConnections = 128;
    int connectMilliseconds = 1000;
    int replyMilliseconds = 3000;
};

struct ProbeProgress {
    std::size_t probed;  // addresses finished
    std::size_t total;
    std::size_t found;  // addresses listed so far
    int open;           // connections open now
};

struct ProbeTotals {
    int peakConnections = 0;
    std::size_t probed = 0;
    bool stopped = false;  // the stop flag ended the probing early
};

// Probes port 80 of each address, at most settings.maxConnections at once. Connections open within
// the connect time and replies end (the device closes) within the reply time, else the address is
// not a device; so is any answer but a 200 page with the five values or a 401 Digest challenge.
// progress is called about ten times a second; a set stop flag ends the probing at its next check
// (within 100 ms), with what was found. The finds come in the order of the addresses.
std::vector<ProbeFind> ProbeAddresses(const std::vector<std::uint32_t>& addresses, const ProbeSettings& settings,
                                      const std::atomic<bool>& stop,
                                      const std::function<void(const ProbeProgress&)>& progress, ProbeTotals* totals);
