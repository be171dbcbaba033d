// teloq-upgrade --scan [CIDR ...]: the Teloq devices of the LAN, what each runs, and what this
// run's package would do to it; a table on the terminal and a report that --devices reads.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

// What the fronts (the Linux tool's and the Windows tool's) give their command line of the scan:
// its usage line after the program's name, its option, and what the help says of its statuses.
constexpr const char* ScanSynopsis = "[PACKAGE] --scan [CIDR ...] [--report FILE] [--user NAME --password-file FILE]";
constexpr OptionEntry ScanOption = {
    "--scan", nullptr,
    "list the Teloq devices in the ranges CIDR ... (A.B.C.D/N, at most 65,536\n"
    "                        addresses; default this PC's subnets, each at most a /22) and what\n"
    "                        the package would do to each; with credentials every host that asks\n"
    "                        for Digest gets an answer, so scan without them first"};
constexpr const char* ScanHelp =
    "With --scan (README, \"Finding the devices\"): 0 when the list is done, 1 when interrupted or the\n"
    "report cannot be written, 2 a wrong option or ranges of more than 65,536 addresses.\n";

// With --scan, the positional arguments that look like ranges (digits, dots and a slash) are the
// scan's: taken out of the line's and returned, in order. Without --scan, none.
std::vector<std::string> TakeScanRanges(CommandLine* line);

// Runs the scan of the ranges given (this PC's subnets when none) with the options of the line
// (--user, --password-file, --report); ends the process with 0, 1 when interrupted or the report
// could not be written, 2 for a usage error (a range above the cap among them).
[[noreturn]] void RunScan(const CommandLine& line, const std::vector<std::string>& ranges, const ProgramInfo& program,
                          const std::vector<OptionEntry>& optionTable);
