// The unattended mode of teloq-upgrade: one device from the command line (--device) or many at
// once (--devices), the same system code on the headless backend with the answerer.
#pragma once

#include <string>
#include <vector>

#include "app/entry.h"
#include "cli/command_line.h"

// What the help says of the unattended mode and its exit statuses, ending in a newline.
extern const char* const UnattendedHelp;

// The options of the unattended mode, for the start's option table.
const std::vector<OptionEntry>& UnattendedOptionOptionTable();

// The first line of a password file (its CR dropped), or of standard input for "-". False, with the
// reason, when the file cannot be read or the password is longer than the password dialog keeps.
bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error);

// The password the options give: the first line of --password-file, else TELOQ_PASSWORD (given
// false when neither is there). False, with the reason, when the file cannot be read or the password
// is longer than the password dialog keeps.
bool PasswordFromOptions(const CommandLine& line, std::string* password, bool* given, std::string* error);

// True when the arguments hold any option of the unattended mode ("--log FILE" or "--log=FILE").
bool UnattendedRequested(int argc, char** argv);

// Checks the options (usage errors end the process with 2), then runs one device with the tool's
// entry point, or many devices, each in a child process running this executable with the same
// positional arguments. Ends the process with the run's status.
[[noreturn]] void RunUnattended(const CommandLine& line, const ProgramInfo& program,
                                const std::vector<OptionEntry>& optionTable, EntryPoint entry);
