// The command-line manners every program of the project shares: --opt VALUE and --opt=VALUE,
// --help and --version on standard output with status 0, a usage error on standard error with 2.
#pragma once

#include <map>
#include <string>
#include <vector>

struct OptionEntry {
    const char* name;       // "--target"
    const char* valueName;  // "IMAGE"; null for a flag
    const char* help;       // one line; may hold "\n" and indentation for more
};

struct ProgramInfo {
    const char* name;      // "teloq-package"
    const char* version;   // the program's own version
    const char* synopsis;  // "--target IMAGE [--transition IMAGE] --output FILE"
    const char* summary;   // what the program does, one paragraph
    const char* epilogue;  // printed after the options; may be null
};

struct CommandLine {
    std::map<std::string, std::string> values;  // option name ("--target") to its value; flags map to ""
    std::vector<std::string> positional;        // arguments that are not options, in order

    bool Has(const std::string& name) const { return values.count(name) != 0; }
    std::string Value(const std::string& name, const std::string& fallback = "") const;
};

// Parses argv[1..] against the optionTable. --help and --version print and end the process with 0; an
// unknown option, a missing value, a value given to a flag or a repeated option prints the problem
// and the usage on standard error and ends the process with 2. "--" ends the options; a lone "-"
// is positional. With allowPositional false, a positional argument is a usage error as well.
CommandLine ParseCommandLine(int argc, char** argv, const ProgramInfo& program,
                             const std::vector<OptionEntry>& optionTable, bool allowPositional = false);

// The usage text: "Usage: NAME SYNOPSIS", the summary, one line per option, the epilogue.
std::string UsageText(const ProgramInfo& program, const std::vector<OptionEntry>& optionTable);

// A usage error the program finds after parsing (a bad value, a missing option): the message and
// the usage on standard error, then the process ends with 2.
[[noreturn]] void ExitWithUsageError(const ProgramInfo& program, const std::vector<OptionEntry>& optionTable,
                                     const std::string& message);

// Whole-number option values: false when text is not a decimal number within [low, high].
bool ParseNumber(const std::string& text, long low, long high, long* out);
