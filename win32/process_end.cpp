// The process end on Windows, as on Linux: the first ExitProcess runs the exit-code source and the
// end hooks once, flushes stdio and ends with the platform's own ExitProcess.
#define TELOQ_PLATFORM_PROCESS_END
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "win32/platform.h"

namespace {

std::mutex hooksLock;
std::vector<void (*)()>& Hooks()
{
    static auto* hooks = new std::vector<void (*)()>;  // never destroyed: hooks may run during exit
    return *hooks;
}

std::atomic<unsigned int (*)(unsigned int)> exitCodeSource{nullptr};
std::atomic<bool> ending{false};
thread_local bool endingHere = false;

}  // namespace

void AddProcessEndHook(void (*hook)())
{
    std::lock_guard<std::mutex> guard(hooksLock);
    Hooks().push_back(hook);
}

void SetExitCodeSource(unsigned int (*source)(unsigned int requested))
{
    exitCodeSource.store(source);
}

void TeloqExitProcess(UINT exitCode)
{
    if (endingHere) {
        ExitProcess(exitCode);
    }
    if (ending.exchange(true)) {
        // Another thread is already ending the process with its own code: the first caller wins.
        for (;;) {
            Sleep(INFINITE);
        }
    }
    endingHere = true;
    if (auto source = exitCodeSource.load()) {
        exitCode = source(exitCode);
    }
    std::vector<void (*)()> hooks;
    {
        std::lock_guard<std::mutex> guard(hooksLock);
        hooks = Hooks();
    }
    for (auto hook : hooks) {
        hook();
    }
    std::fflush(nullptr);
    ExitProcess(exitCode);
}
