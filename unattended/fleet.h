// The fleet runner: many devices, each upgraded by a child process of this executable in the
// unattended mode, a line per device while they run, then a summary table and a report.
#pragma once

#include <string>
#include <vector>

#include "ui/dialogs.h"

struct FleetDevice {
    std::string address;
    std::string user;          // "" for the run's --user
    std::string passwordFile;  // "" for the run's password
    std::string password;      // the file's, read once before the run
};

struct FleetPlan {
    std::vector<FleetDevice> devices;
    std::vector<std::string> positional;  // passed on to every child (the package to run)
    std::string user = DefaultUserName;
    bool havePassword = false;  // the run's, from --password-file or TELOQ_PASSWORD; else a prompt
    std::string password;
    std::string pcAddress;
    bool yes = false;
    bool dryRun = false;
    bool onlyNeeded = false;  // passed on to every child
    int timeoutSeconds = 120;
    int parallel = 8;
    std::string logPath;     // every child's events, in the order they arrive
    std::string reportPath;  // .csv or .json
};

// Four decimal numbers from 0 to 255 with dots between them, and nothing else.
bool IsDottedAddress(const std::string& text);

// Reads "address[,user[,password file]]" lines; blank lines and lines starting with # are skipped,
// and so is a first line naming the columns. A first line that names them may name more (a scan's
// report): then address, user and password_file are taken by name and the others passed over, and
// fields may be quoted. A file ending in .json holds one object a line with those names (a scan's
// JSON report). False with the reason (and its line) otherwise.
bool ReadDeviceList(const std::string& path, std::vector<FleetDevice>* devices, std::string* error);

// Runs the plan; returns the fleet's status: 0 when every device succeeded, else the first of 1
// (failed, interrupted or not started), 2 (refused) and 3 (unverified) that any device has.
int RunFleet(const FleetPlan& plan);
