// The unattended mode's options, their checks, and the choice between one device and a fleet.
#include "unattended/unattended.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <cstdlib>

#include "platform/display_text.h"
#include "platform/platform.h"
#include "tftp/listener.h"
#include "ui/dialogs.h"
#include "unattended/answerer.h"
#include "unattended/console.h"
#include "unattended/fleet.h"
#include "unattended/run_log.h"

namespace {

// What the password dialog's field keeps.
constexpr int PasswordLimit = CredentialLimit - 1;
// Each device's run has a listener of its own, on one port of the listener's range.
constexpr long MaxParallel = TftpPortCount;

const char* const OwnOptions[] = {"--device",        "--devices", "--pc-address", "--user",
                                  "--password-file", "--yes",     "--dry-run",    "--log",
                                  "--parallel",      "--report",  "--timeout",    "--only-needed"};

}  // namespace

const char* const UnattendedHelp =
    "With --device or --devices no one works the dialogs: they are answered from the options\n"
    "(README, \"Unattended runs\"). Exit status then: 0 upgraded and verified or the dry run done,\n"
    "1 failed (the failure text on standard error), 2 a wrong option or a dialog without an answer,\n"
    "3 the outcome could not be verified.\n";

// The file's first line; "-" is standard input's (a fleet's child on Windows gets it so). A file
// that others than its owner may read is said on standard error; the run goes on.
bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error)
{
    bool standardInput = path == "-";
#ifdef _WIN32
    std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rbN");  // N: not inherited by a child
#else
    std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rbe");  // e: closed in a child
    struct stat info {};
    if (file != nullptr && fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        std::fprintf(stderr, "teloq-upgrade: warning: other users can read the password file %s (chmod 600 it)\n",
                     DisplayText(path).c_str());
    }
#endif
    // No more than the longest line the limit below takes, a carriage return included.
    password->clear();
    int c = EOF;
    while (file != nullptr && password->size() <= PasswordLimit + 1 && (c = std::fgetc(file)) != EOF && c != '\n') {
        password->push_back(static_cast<char>(c));
    }
    bool failed = file == nullptr || std::ferror(file) != 0;
    if (file != nullptr && !standardInput) {
        std::fclose(file);
    }
    if (failed) {
        *error = "cannot read the password file " + path;
        return false;
    }
    if (!password->empty() && password->back() == '\r') {
        password->pop_back();
    }
    if (password->size() > PasswordLimit) {
        *error = "the password in " + path + " is longer than " + std::to_string(PasswordLimit) + " characters";
        return false;
    }
    return true;
}

bool PasswordFromOptions(const CommandLine& line, std::string* password, bool* given, std::string* error)
{
    *given = false;
    if (line.Has("--password-file")) {
        *given = ReadPasswordFile(line.Value("--password-file"), password, error);
        return *given;
    }
    if (const char* variable = std::getenv("TELOQ_PASSWORD")) {
        *password = variable;
        *given = true;
        if (password->size() > PasswordLimit) {
            *error = "the password in TELOQ_PASSWORD is longer than " + std::to_string(PasswordLimit) + " characters";
            return false;
        }
    }
    return true;
}

const std::vector<OptionEntry>& UnattendedOptionOptionTable()
{
    static const std::string userHelp = std::string("the device's administrator (default ") + DefaultUserName + ")";
    static const std::string parallelHelp =
        "with --devices: devices at a time (default 8, at most " + std::to_string(MaxParallel) + ")";
    static const std::vector<OptionEntry> optionTable = {
        {"--device", "A.B.C.D", "upgrade this device without dialogs (the unattended mode)"},
        {"--devices", "FILE", "upgrade many devices, one a line: address[,user[,password file]] (CSV)"},
        {"--pc-address", "A.B.C.D", "this PC's address toward the device (default: the first offered)"},
        {"--user", "NAME", userHelp.c_str()},
        {"--password-file", "FILE",
         "the password, first line of FILE (- for standard input); else\n"
         "                        $TELOQ_PASSWORD, else asked on a terminal; never on the command line"},
        {"--yes", nullptr, "upgrade; without it the run stops at the confirmation and says what it would do"},
        {"--dry-run", nullptr, "stop at the confirmation and say what would be done"},
        {"--log", "FILE", "one JSON object a line per event; - for standard output"},
        {"--parallel", "N", parallelHelp.c_str()},
        {"--report", "FILE",
         "with --devices: each device's outcome; with --scan: each device found;\n"
         "                        CSV or JSON by the extension"},
        {"--only-needed", nullptr,
         "upgrade only a device not already on the target version and of the\n"
         "                        package's product family; any other is reported and left as it is"},
        {"--timeout", "SECONDS",
         "how long a Connecting or Waiting dialog may stay before the run gives up\n"
         "                        (default 120)"},
    };
    return optionTable;
}

bool UnattendedRequested(int argc, char** argv)
{
    for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
        std::string argument = argv[i];
        std::string name = argument.substr(0, argument.find('='));
        for (const char* own : OwnOptions) {
            if (name == own) {
                return true;
            }
        }
    }
    return false;
}

void RunUnattended(const CommandLine& line, const ProgramInfo& program, const std::vector<OptionEntry>& optionTable,
                   EntryPoint entry)
{
    auto usage = [&](const std::string& message) { ExitWithUsageError(program, optionTable, message); };

    bool many = line.Has("--devices");
    if (many == line.Has("--device")) {
        usage(many ? "--device and --devices exclude each other" : "the unattended options need --device or --devices");
    }
    if (line.Has("--yes") && line.Has("--dry-run")) {
        usage("--yes and --dry-run exclude each other");
    }
    if (!many && (line.Has("--parallel") || line.Has("--report"))) {
        usage("--parallel and --report go with --devices");
    }
    for (const char* name : {"--device", "--pc-address"}) {
        if (line.Has(name) && !IsDottedAddress(line.Value(name))) {
            usage(std::string(name) + " needs an address A.B.C.D, not \"" + line.Value(name) + "\"");
        }
    }
    long timeout = 120;
    if (line.Has("--timeout") && !ParseNumber(line.Value("--timeout"), 1, 86400, &timeout)) {
        usage("--timeout needs a number of seconds from 1 to 86400");
    }
    std::string user = line.Value("--user", DefaultUserName);
    std::string password;
    bool havePassword = false;
    std::string error;
    if (!PasswordFromOptions(line, &password, &havePassword, &error)) {
        usage(error);
    }
    // Taken once: no process started from here on (a fleet's children) inherits it.
#ifdef _WIN32
    _putenv_s("TELOQ_PASSWORD", "");
#else
    unsetenv("TELOQ_PASSWORD");
#endif

    if (many) {
        FleetPlan plan;
        if (!ReadDeviceList(line.Value("--devices"), &plan.devices, &error)) {
            usage(error);
        }
        for (FleetDevice& device : plan.devices) {
            if (!device.passwordFile.empty() && !ReadPasswordFile(device.passwordFile, &device.password, &error)) {
                usage(error);
            }
        }
        long parallel = 8;
        if (line.Has("--parallel") && !ParseNumber(line.Value("--parallel"), 1, MaxParallel, &parallel)) {
            usage("--parallel needs a number from 1 to 100");
        }
        plan.reportPath = line.Value("--report");
        auto endsWith = [](const std::string& text, const std::string& end) {
            return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
        };
        if (!plan.reportPath.empty() && !endsWith(plan.reportPath, ".csv") && !endsWith(plan.reportPath, ".json")) {
            usage("--report needs a file ending in .csv or .json");
        }
        plan.positional = line.positional;
        plan.user = user;
        plan.havePassword = havePassword;
        plan.password = password;
        plan.pcAddress = line.Value("--pc-address");
        plan.yes = line.Has("--yes");
        plan.dryRun = line.Has("--dry-run");
        plan.onlyNeeded = line.Has("--only-needed");
        plan.timeoutSeconds = static_cast<int>(timeout);
        plan.parallel = static_cast<int>(parallel);
        plan.logPath = line.Value("--log");
        if (plan.logPath == "-") {
            usage("with --devices the log goes to a file: --log FILE");
        }
        std::fflush(nullptr);
        std::exit(RunFleet(plan));
    }

    AnswerPlan plan;
    plan.device = line.Value("--device");
    plan.pcAddress = line.Value("--pc-address");
    plan.user = user;
    plan.havePassword = havePassword;
    plan.password = password;
    plan.mayPrompt = !havePassword && IsTerminal(stdin) && IsTerminal(stderr);
    plan.yes = line.Has("--yes");
    plan.dryRun = line.Has("--dry-run");
    plan.onlyNeeded = line.Has("--only-needed");
    plan.timeoutSeconds = static_cast<int>(timeout);

    RunLogSettings log{plan.device, line.Value("--log"), IsTerminal(stderr)};
    if (!OpenRunLog(log, &error)) {
        usage(error);
    }
    StartAnswerer(plan);
    int result = entry(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOWNORMAL);
    ExitProcess(static_cast<UINT>(result));
}
