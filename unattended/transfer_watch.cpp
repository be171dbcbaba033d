// The transfer as the Uploading dialog's captions show it: progress, its end, the settling wait.
#include <algorithm>
#include <cstdio>
#include <string>

#include "state/images.h"
#include "tftp/captions.h"
#include "tftp/verify.h"
#include "ui/resource_ids.h"
#include "unattended/answer_state.h"
#include "unattended/events.h"
#include "unattended/run_log.h"
#include "unattended/tool_windows.h"

namespace answerer {
namespace {

// The settling wait, in seconds, as the log and the progress line give it.
constexpr double SettlingSeconds = SettlingTicks * SettlingTickMs / 1000.0;

}  // namespace

void WatchUpload(Transfer& transfer, const std::string& caption)
{
    auto now = Clock::now();
    long bytes = 0;
    long total = 0;
    if (ReadUploadingCaption(caption, &bytes, &total) && bytes != transfer.bytes) {
        transfer.bytes = bytes;
        transfer.total = total;
        if (now - transfer.lastProgressEvent >= std::chrono::seconds(1) || bytes >= total) {
            transfer.lastProgressEvent = now;
            LogEvent(
                events::TransferProgress,
                JsonObject().Text(keys::Stage, transfer.stage).Integer(keys::Bytes, bytes).Integer(keys::Total, total));
        }
    }
    if (IsUpdatingCaption(caption) && !transfer.settling) {
        transfer.settling = true;
        state.transferComplete = transfer.total > 0 && transfer.bytes >= transfer.total;
        LogEvent(events::TransferEnd,
                 JsonObject()
                     .Text(keys::Stage, transfer.stage)
                     .Integer(keys::Bytes, std::max(transfer.bytes, 0L))
                     .Integer(keys::Total, transfer.total)
                     .Boolean(keys::Complete, state.transferComplete)
                     .Number(keys::Seconds, std::chrono::duration<double>(now - transfer.started).count()));
        LogEvent(events::Settling,
                 JsonObject().Text(keys::Stage, transfer.stage).Number(keys::Seconds, SettlingSeconds));
    }
}

std::string UploadPhase(HWND dialog, const Transfer& transfer)
{
    char phase[160];
    if (transfer.settling) {
        int ticks = tool_windows::ProgressPosition(dialog, IDC_PROGRESS);
        std::snprintf(phase, sizeof phase, "settling %s %d/%d s", transfer.stage.c_str(), ticks * SettlingTickMs / 1000,
                      static_cast<int>(SettlingSeconds + 0.5));
    } else {
        std::snprintf(phase, sizeof phase, "uploading %s %ld/%ld bytes", transfer.stage.c_str(),
                      std::max(transfer.bytes, 0L), std::max(transfer.total, 0L));
    }
    return phase;
}

}  // namespace answerer
