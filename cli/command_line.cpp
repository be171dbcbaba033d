// The shared command-line parser (see command_line.h).
#include "cli/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

std::string CommandLine::Value(const std::string& name, const std::string& fallback) const
{
    auto found = values.find(name);
    return found == values.end() ? fallback : found->second;
}

std::string UsageText(const ProgramInfo& program, const std::vector<OptionEntry>& optionTable)
{
    std::string text =
        std::string("Usage: ") + program.name + " " + program.synopsis + "\n\n" + program.summary + "\n\nOptions:\n";
    for (const OptionEntry& entry : optionTable) {
        std::string left = std::string("  ") + entry.name + (entry.valueName ? std::string(" ") + entry.valueName : "");
        if (left.size() < 24) {
            left.resize(24, ' ');
        } else {
            left += "\n" + std::string(24, ' ');
        }
        text += left + entry.help + "\n";
    }
    text += "  --help                this text\n  --version             the program's version\n";
    if (program.epilogue != nullptr) {
        text += std::string("\n") + program.epilogue;
        if (text.back() != '\n') {
            text += "\n";
        }
    }
    return text;
}

void ExitWithUsageError(const ProgramInfo& program, const std::vector<OptionEntry>& optionTable,
                        const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n\n%s", program.name, message.c_str(), UsageText(program, optionTable).c_str());
    std::exit(2);
}

CommandLine ParseCommandLine(int argc, char** argv, const ProgramInfo& program,
                             const std::vector<OptionEntry>& optionTable, bool allowPositional)
{
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (optionsEnded || argument == "-" || argument.rfind("--", 0) != 0) {
            if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
                ExitWithUsageError(program, optionTable, "unknown option " + argument);
            }
            if (!allowPositional) {
                ExitWithUsageError(program, optionTable, "unexpected argument " + argument);
            }
            line.positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = argument;
        std::string value;
        bool inlineValue = false;
        if (auto equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            inlineValue = true;
        }
        if (name == "--help" || name == "--version") {
            if (inlineValue) {
                ExitWithUsageError(program, optionTable, name + " takes no value");
            }
            if (name == "--help") {
                std::fputs(UsageText(program, optionTable).c_str(), stdout);
            } else {
                std::printf("%s %s\n", program.name, program.version);
            }
            std::fflush(stdout);
            std::exit(0);
        }
        const OptionEntry* entry = nullptr;
        for (const OptionEntry& candidate : optionTable) {
            if (name == candidate.name) {
                entry = &candidate;
            }
        }
        if (entry == nullptr) {
            ExitWithUsageError(program, optionTable, "unknown option " + name);
        }
        if (entry->valueName == nullptr && inlineValue) {
            ExitWithUsageError(program, optionTable, name + " takes no value");
        }
        if (entry->valueName != nullptr && !inlineValue) {
            if (i + 1 >= argc) {
                ExitWithUsageError(program, optionTable, name + " needs a value (" + entry->valueName + ")");
            }
            value = argv[++i];
        }
        if (line.values.count(name) != 0) {
            ExitWithUsageError(program, optionTable, name + " given twice");
        }
        line.values[name] = value;
    }
    return line;
}

bool ParseNumber(const std::string& text, long low, long high, long* out)
{
    if (text.empty() || text.size() > 18) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}
