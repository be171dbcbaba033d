// The tool's own options, the same on Linux and on Windows: --info and --scan, then the unattended
// mode's; --help and --version come with the parser.
#pragma once

#include <vector>

#include "cli/command_line.h"

const std::vector<OptionEntry>& ToolOptionTable();
