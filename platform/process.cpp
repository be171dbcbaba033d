// The process end: ExitProcess runs the end hooks once, flushes stdio and ends at once. Linux and
// Windows alike: on Windows the system's ExitProcess is mapped here (win32/platform.h), and the
// platform's own ends the process.
#ifdef _WIN32
#define TELOQ_PLATFORM_PROCESS_END
#else
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/process_end.h"

namespace {

std::mutex hooksLock;
// Written by AddProcessEndHook (any thread), read by the thread that ends the process.
std::vector<void (*)()>& Hooks()
{
    static auto* hooks = new std::vector<void (*)()>;  // never destroyed: hooks may run during exit
    return *hooks;
}

// Written once by the unattended start before the system's threads exist; read when the process ends.
std::atomic<unsigned int (*)(unsigned int)> exitCodeSource{nullptr};
// Set by the first caller of ExitProcess; later callers wait for it to end the process.
std::atomic<bool> ending{false};
// True on the thread that is ending the process, so that a hook calling ExitProcess ends at once.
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

namespace {

[[noreturn]] void EndNow(UINT exitCode)
{
#ifdef _WIN32
    ExitProcess(exitCode);
#else
    _exit(static_cast<int>(exitCode));
#endif
}

}  // namespace

#ifdef _WIN32
void TeloqExitProcess(UINT exitCode)
#else
void ExitProcess(UINT exitCode)
#endif
{
    if (endingHere) {
        EndNow(exitCode);
    }
    if (ending.exchange(true)) {
        // Another thread is already ending the process with its own code: the first caller wins.
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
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
    EndNow(exitCode);
}
