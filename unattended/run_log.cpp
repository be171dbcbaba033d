// The unattended run's log, progress line and messages; one lock keeps the lines whole.
#include "unattended/run_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/display_text.h"
#include "unattended/console.h"
#include "unattended/events.h"

namespace {

std::mutex logLock;
// Written once by OpenRunLog on the main thread before the answerer starts; read under logLock.
RunLogSettings current;
FILE* logFile = nullptr;
bool ended = false;          // the outcome has been written; guarded by logLock
bool progressShown = false;  // the progress line holds text; guarded by logLock
std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();

void EndProgressLocked()
{
    if (progressShown) {
        std::fputs("\n", stderr);
        std::fflush(stderr);
        progressShown = false;
    }
}

}  // namespace

std::string LogTimestamp()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    auto milliseconds = duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &seconds);
#else
    gmtime_r(&seconds, &parts);
#endif
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(milliseconds));
    return text;
}

bool OpenRunLog(const RunLogSettings& settings, std::string* error)
{
    std::lock_guard<std::mutex> guard(logLock);
    current = settings;
    opened = std::chrono::steady_clock::now();
    if (settings.logPath == "-") {
        logFile = stdout;
    } else if (!settings.logPath.empty()) {
        logFile = std::fopen(settings.logPath.c_str(), "w");
        if (logFile == nullptr) {
            *error = "cannot write the log " + settings.logPath;
            return false;
        }
    }
    return true;
}

void LogEvent(const std::string& name, const JsonObject& fields)
{
    std::lock_guard<std::mutex> guard(logLock);
    if (ended) {
        return;
    }
    if (name == events::Outcome) {
        ended = true;
    }
    if (logFile == nullptr) {
        return;
    }
    std::string line =
        JsonObject().Text(keys::Time, LogTimestamp()).Text(keys::Device, current.device).Text(keys::Event, name).Line();
    std::string rest = fields.Line();
    if (rest.size() > 2) {
        line.pop_back();
        line += "," + rest.substr(1);
    }
    if (logFile == stdout) {
        EndProgressLocked();
    }
    std::fputs((line + "\n").c_str(), logFile);
    std::fflush(logFile);
}

void ShowProgress(const std::string& text)
{
    std::lock_guard<std::mutex> guard(logLock);
    if (!current.progressLine || ended) {
        return;
    }
    OverwriteTerminalLine(text);
    progressShown = true;
}

void OverwriteTerminalLine(const std::string& text)
{
    int rows = 0;
    int columns = 0;
    std::size_t width =
        TerminalSize(stderr, &rows, &columns) && columns > 1 ? static_cast<std::size_t>(columns) - 1 : 79;
    std::string shown = DisplayPrefix(text, static_cast<int>(width));
    std::fprintf(stderr, "\r%s%s", shown.c_str(),
                 EraseRestOfLine(static_cast<std::size_t>(DisplayWidth(shown)), width).c_str());
    std::fflush(stderr);
}

void EndProgress()
{
    std::lock_guard<std::mutex> guard(logLock);
    EndProgressLocked();
}

void SayToPerson(const std::string& text, bool failure)
{
    std::lock_guard<std::mutex> guard(logLock);
    EndProgressLocked();
    FILE* out = failure || logFile == stdout ? stderr : stdout;
    std::fputs((DisplayLines(text) + "\n").c_str(), out);
    std::fflush(out);
}

double RunSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
}
