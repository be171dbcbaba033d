// The scan's front: its options, the ranges, the progress line, the table and the report.
#include "inventory/scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "inventory/probe.h"
#include "inventory/ranges.h"
#include "inventory/verdict.h"
#include "platform/console_control.h"
#include "platform/display_text.h"
#include "platform/platform.h"
#include "ui/failure.h"
#include "unattended/console.h"
#include "unattended/report.h"
#include "unattended/run_log.h"
#include "unattended/unattended.h"

namespace {

// Set by the console's stop handler (Ctrl-C), read by the probing.
std::atomic<bool> stopRequested{false};

BOOL WINAPI StopScan(DWORD)
{
    stopRequested.store(true);
    return 1;
}

// One listed address with its texts as shown: through the display rule, "-" for nothing.
struct ScanRow {
    std::string address;
    std::string found;  // "device", "password needed", "password refused"
    std::string productName;
    std::string serialNumber;
    std::string macAddress;
    std::string softwareVersion;
    std::string hardwareVersion;
    std::string realm;
    std::string verdict;  // with a usable package, for devices
};

ScanRow RowOf(const ProbeFind& find, const PackagePlan& plan)
{
    ScanRow row;
    row.address = DottedText(find.address);
    row.found = find.result == ProbeResult::device           ? "device"
                : find.result == ProbeResult::passwordNeeded ? "password needed"
                                                             : "password refused";
    row.realm = DisplayText(find.realm);
    if (find.result == ProbeResult::device) {
        row.productName = DisplayText(find.values.productName);
        row.serialNumber = DisplayText(find.values.serialNumber);
        row.macAddress = DisplayText(find.values.macAddress);
        row.softwareVersion = DisplayText(find.values.softwareVersion);
        row.hardwareVersion = DisplayText(find.values.hardwareVersion);
        if (plan.usable) {
            row.verdict = PackageVerdict(plan, find.values);
        }
    }
    return row;
}

// The last column of the table: the verdict, or what kept the values hidden.
std::string Remark(const ScanRow& row)
{
    if (row.found != "device") {
        return row.found + " (realm \"" + row.realm + "\")";
    }
    return row.verdict.empty() ? "-" : row.verdict;
}

void PrintTable(const std::vector<ScanRow>& rows)
{
    constexpr int Widest = 24;  // a longer value is cut in the table; the report keeps it whole
    std::vector<std::vector<std::string>> lines = {
        {"address", "product", "software", "hardware", "serial", "MAC", "package would"}};
    for (const ScanRow& row : rows) {
        lines.push_back({row.address, row.productName, row.softwareVersion, row.hardwareVersion, row.serialNumber,
                         row.macAddress, Remark(row)});
    }
    std::vector<int> widths(lines[0].size(), 0);
    for (auto& line : lines) {
        for (std::size_t column = 0; column < line.size(); ++column) {
            if (line[column].empty()) {
                line[column] = "-";
            }
            if (column + 1 < line.size()) {
                line[column] = DisplayPrefix(line[column], Widest);
            }
            widths[column] = std::max(widths[column], DisplayWidth(line[column]));
        }
    }
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t column = 0; column < line.size(); ++column) {
            text += line[column];
            if (column + 1 < line.size()) {
                text += std::string(static_cast<std::size_t>(widths[column] - DisplayWidth(line[column]) + 2), ' ');
            }
        }
        std::printf("%s\n", text.c_str());
    }
}

// The report: the columns --devices reads (address, user, password_file; user and password file
// left empty for the run's own) and the identity columns.
bool WriteScanReport(const std::string& path, const std::vector<ScanRow>& rows)
{
    std::vector<ReportRow> lines;
    for (const ScanRow& row : rows) {
        lines.push_back(ReportRow()
                            .Text("address", row.address)
                            .Text("user", "")
                            .Text("password_file", "")
                            .Text("found", row.found)
                            .Text("product_name", row.productName)
                            .Text("serial_number", row.serialNumber)
                            .Text("mac_address", row.macAddress)
                            .Text("software_version", row.softwareVersion)
                            .Text("hardware_version", row.hardwareVersion)
                            .Text("realm", row.realm)
                            .Text("verdict", row.verdict));
    }
    return WriteReport(path,
                       {"address", "user", "password_file", "found", "product_name", "serial_number", "mac_address",
                        "software_version", "hardware_version", "realm", "verdict"},
                       lines);
}

}  // namespace

std::vector<std::string> TakeScanRanges(CommandLine* line)
{
    std::vector<std::string> ranges;
    if (!line->Has("--scan")) {
        return ranges;
    }
    std::vector<std::string> others;
    for (const std::string& argument : line->positional) {
        bool range = !argument.empty() && argument[0] >= '0' && argument[0] <= '9' &&
                     argument.find('.') != std::string::npos &&
                     argument.find_first_not_of("0123456789./") == std::string::npos;
        (range ? ranges : others).push_back(argument);
    }
    line->positional = others;
    return ranges;
}

void RunScan(const CommandLine& line, const std::vector<std::string>& rangeTexts, const ProgramInfo& program,
             const std::vector<OptionEntry>& optionTable)
{
    auto usage = [&](const std::string& message) { ExitWithUsageError(program, optionTable, message); };
    for (const auto& [name, value] : line.values) {
        if (name != "--scan" && name != "--user" && name != "--password-file" && name != "--report") {
            usage("--scan goes with --user, --password-file and --report only, not " + name);
        }
    }
    std::string reportPath = line.Value("--report");
    auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    if (!reportPath.empty() && !endsWith(reportPath, ".csv") && !endsWith(reportPath, ".json")) {
        usage("--report needs a file ending in .csv or .json");
    }

    std::vector<AddressRange> ranges;
    std::uint64_t explicitAddresses = 0;
    for (const std::string& text : rangeTexts) {
        AddressRange range{};
        if (!ParseRange(text, &range)) {
            usage("--scan needs ranges A.B.C.D/N, not \"" + text + "\"");
        }
        explicitAddresses += range.Size();
        ranges.push_back(range);
    }
    if (explicitAddresses > MaxExplicitAddresses) {
        usage("the ranges hold " + std::to_string(explicitAddresses) + " addresses; a scan takes at most " +
              std::to_string(MaxExplicitAddresses) + " (a /16)");
    }
    if (ranges.empty()) {
        ranges = DefaultRanges(LocalSubnets());
        if (ranges.empty()) {
            std::fprintf(stderr,
                         "%s: this PC has no IPv4 address outside 127.0.0.0/8 to take a range from; name one: "
                         "--scan 192.168.1.0/24\n",
                         program.name);
            std::exit(1);
        }
    }

    ProbeSettings settings;
    settings.user = line.Value("--user", "admin");
    bool havePassword = false;
    std::string error;
    if (!PasswordFromOptions(line, &settings.password, &havePassword, &error)) {
        usage(error);
    }
    bool terminal = IsTerminal(stderr);
    if (!havePassword && line.Has("--user")) {
        if (!terminal || !IsTerminal(stdin)) {
            usage("--user needs a password: --password-file FILE or TELOQ_PASSWORD");
        }
        settings.password = ReadPasswordWithoutEcho("Password of " + settings.user + " for the devices that ask: ");
    }

    PackagePlan plan = ReadPackagePlan();
    if (!plan.problem.empty()) {
        std::fprintf(stderr, "%s: the package cannot be used, so nothing is said of what it would do: %s\n",
                     program.name, plan.problem.c_str());
    }

    // The socket library, opened as the system's start-up opens it: a scan runs no start-up.
    WSADATA socketLibrary;
    if (WSAStartup(MAKEWORD(2, 2), &socketLibrary) != 0) {
        std::fprintf(stderr, "%s: %s\n", program.name, WinsockInitFailure);
        std::exit(1);
    }
    std::vector<std::uint32_t> addresses = RangeAddresses(ranges);
    std::string rangeList;
    for (const AddressRange& range : ranges) {
        rangeList += (rangeList.empty() ? "" : ", ") + range.Text();
    }
    SetConsoleCtrlHandler(StopScan, 1);
    auto started = std::chrono::steady_clock::now();
    ProbeTotals totals;
    auto progress = [&](const ProbeProgress& p) {
        if (terminal) {
            char text[160];
            std::snprintf(text, sizeof text, "scanning: %zu of %zu addresses asked, %zu found, %d connections open",
                          p.probed, p.total, p.found, p.open);
            OverwriteTerminalLine(text);
        }
    };
    std::vector<ProbeFind> finds = ProbeAddresses(addresses, settings, stopRequested, progress, &totals);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (terminal) {
        OverwriteTerminalLine("");
    }

    std::vector<ScanRow> rows;
    for (const ProbeFind& find : finds) {
        rows.push_back(RowOf(find, plan));
    }
    PrintTable(rows);
    std::printf("%zu found in %s (%zu of %zu addresses probed in %.1f s, at most %d connections at once)\n",
                rows.size(), rangeList.c_str(), totals.probed, addresses.size(), seconds, totals.peakConnections);
    std::fflush(stdout);
    int status = 0;
    if (totals.stopped) {
        std::fprintf(stderr, "%s: interrupted: the devices found until then are listed\n", program.name);
        status = 1;
    }
    if (!reportPath.empty() && !WriteScanReport(reportPath, rows)) {
        std::fprintf(stderr, "%s: cannot write the report %s\n", program.name, reportPath.c_str());
        status = 1;
    }
    std::fflush(nullptr);
    std::exit(status);
}
