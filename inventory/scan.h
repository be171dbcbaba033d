// teloq-upgrade --scan [CIDR ...]: the Teloq devices of the LAN, what each runs, and what this
// run's package would do to it; a table on the terminal and a report that --devices reads.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

// Runs the scan of the ranges given (this PC's subnets when none) with the options of the line
// (--user, --password-file, --report); ends the process with 0, 1 when interrupted or the report
// could not be written, 2 for a usage error (a range above the cap among them).
[[noreturn]] void RunScan(const CommandLine& line, const std::vector<std::string>& ranges, const ProgramInfo& program,
                          const std::vector<OptionEntry>& optionTable);
