// The fleet's live lines, one per device while they run, then the summary table and the report.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/display_text.h"
#include "unattended/children.h"
#include "unattended/console.h"
#include "unattended/fleet_run.h"
#include "unattended/report.h"

namespace fleet {
namespace {

// Text from a child (a device's values among it) as shown, padded to the cells given.
std::string Padded(const std::string& text, int cells)
{
    std::string shown = DisplayText(text);
    return shown + std::string(static_cast<std::size_t>(std::max(0, cells - DisplayWidth(shown))), ' ');
}

}  // namespace

std::string Fleet::Line(const DeviceRun& run) const
{
    char text[512];
    double seconds = run.state == DeviceRun::State::done
                         ? run.seconds
                         : std::chrono::duration<double>(Clock::now() - run.started).count();
    if (run.state == DeviceRun::State::done) {
        std::snprintf(text, sizeof text, "%-15s  %s %5.0f s  ", run.device.address.c_str(),
                      Padded(run.result, 11).c_str(), seconds);
        return text + DisplayText(FirstLine(run.message));
    }
    std::snprintf(text, sizeof text, "%-15s  %s %5.0f s", run.device.address.c_str(), Padded(run.phase, 40).c_str(),
                  seconds);
    return text;
}

// On a terminal: the finished devices scroll above a live block of the running ones (as many as
// the terminal has rows for), redrawn in place.
void Fleet::Show(bool final)
{
    if (!terminal_) {
        return;
    }
    int rows = 0;
    int columns = 0;
    bool known = TerminalSize(stdout, &rows, &columns);
    rows = known && rows > 4 ? rows : 24;
    // Lines cut to the width, so that none wraps and the block can be redrawn in place.
    std::size_t width = known && columns > 1 ? static_cast<std::size_t>(columns) - 1u : 79u;
    auto fitted = [width](const std::string& line) {
        return DisplayPrefix(line, static_cast<int>(width)) + "\x1b[K\n";
    };
    std::string out;
    if (liveLines_ > 0) {
        out += "\x1b[" + std::to_string(liveLines_) + "A\r";
    }
    for (; printedDone_ < doneOrder_.size(); ++printedDone_) {
        out += fitted(Line(runs_[doneOrder_[printedDone_]]));
    }
    liveLines_ = 0;
    if (!final) {
        std::size_t done = doneOrder_.size();
        std::size_t running = 0;
        for (const DeviceRun& run : runs_) {
            if (run.state == DeviceRun::State::running && liveLines_ < rows - 2) {
                out += fitted(Line(run));
                ++liveLines_;
            }
            running += run.state == DeviceRun::State::running ? 1 : 0;
        }
        char count[160];
        std::snprintf(count, sizeof count, "%zu of %zu done, %zu running%s", done, runs_.size(), running,
                      interrupted_ ? ", interrupted: starting no more" : "");
        out += fitted(count);
        ++liveLines_;
    }
    out += "\x1b[J";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

void Fleet::Summary() const
{
    std::printf("\n%-15s  %-22s %-12s %7s  %s\n", "device", "version", "outcome", "seconds", "message");
    for (const DeviceRun& run : runs_) {
        std::string versions = DisplayText(run.versionBefore.empty() ? "-" : run.versionBefore);
        if (!run.versionAfter.empty()) {
            versions += " \u2192 " + DisplayText(run.versionAfter);
        }
        std::printf("%-15s  %s %s %7.1f  %s\n", run.device.address.c_str(), Padded(versions, 22).c_str(),
                    Padded(run.result, 12).c_str(), run.seconds, DisplayText(FirstLine(run.message)).c_str());
    }
    std::size_t succeeded = 0;
    for (const DeviceRun& run : runs_) {
        succeeded += run.status == 0 ? 1 : 0;
    }
    std::printf("%zu of %zu succeeded\n", succeeded, runs_.size());
}

bool Fleet::WriteReport() const
{
    if (plan_.reportPath.empty()) {
        return true;
    }
    std::vector<ReportRow> rows;
    for (const DeviceRun& run : runs_) {
        rows.push_back(ReportRow()
                           .Text("device", run.device.address)
                           .Text("user", run.device.user.empty() ? plan_.user : run.device.user)
                           .Integer("status", run.status)
                           .Text("result", run.result)
                           .Text("version_before", run.versionBefore)
                           .Text("version_after", run.versionAfter)
                           .Number("seconds", run.seconds)
                           .Number("cpu_seconds", run.cpuSeconds)
                           .Integer("max_rss_kib", run.maxRssKib)
                           .Text("message", run.message));
    }
    if (!::WriteReport(plan_.reportPath,
                       {"device", "user", "status", "result", "version_before", "version_after", "seconds",
                        "cpu_seconds", "max_rss_kib", "message"},
                       rows)) {
        std::fprintf(stderr, "teloq-upgrade: cannot write the report %s\n", plan_.reportPath.c_str());
        return false;
    }
    return true;
}

}  // namespace fleet
