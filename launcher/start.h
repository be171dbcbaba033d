// The process start: the command line (the system keeps none), installs the resource script, picks
// the user-interface backend and runs the entry point with the instance handle.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/entry.h"
#include "launcher/package_info.h"
#include "platform/resources.h"
#include "platform/types.h"

// The plain start of a program built on the platform (the dialog viewer, test programs): the
// terminal backend when standard input and output are a terminal, else the headless one; the
// arguments joined by spaces are the entry point's command line.
int PlatformMain(int argc, char** argv, const ResourceScript* script, EntryPoint entry);

struct CommandLine;
struct OptionEntry;
struct ProgramInfo;

struct ToolStart {
    const ResourceScript* script;
    EntryPoint entry;
    ImageDescriber describeImage;
    // --scan [CIDR ...]: given the ranges among the positional arguments; ends the process.
    void (*scan)(const CommandLine& line, const std::vector<std::string>& ranges, const ProgramInfo& program,
                 const std::vector<OptionEntry>& optionTable);
};

// The upgrade tool's start. Its command line: --help, --version, --info and an optional PACKAGE
// whose images are run instead of this executable's own. Then the TFTP port: a process that cannot
// bind any of the ports 69 to 168 hands itself over to the installed tool when that one can, and
// otherwise tells the person before the first dialog what to do and ends with status 1. Then the
// backend and the entry point, with an empty command line.
[[noreturn]] void StartUpgradeTool(int argc, char** argv, const ToolStart& start);

// Where the Debian package installs the generic tool; the hand-over's target.
extern const char* const InstalledToolPath;
