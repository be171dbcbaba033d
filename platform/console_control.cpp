// The console's stop requests from the stop signals, taken by a thread that waits for them.
#include "platform/console_control.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system.h"

namespace {

std::mutex handlerLock;
// Written by SetConsoleCtrlHandler, read by the waiting thread; guarded by handlerLock.
std::vector<PHANDLER_ROUTINE> handlers;
bool waiting = false;

void WaitForStopSignals(sigset_t signals)
{
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) {
            continue;
        }
        DWORD type = signal == SIGINT ? CTRL_C_EVENT : CTRL_CLOSE_EVENT;
        std::vector<PHANDLER_ROUTINE> chain;
        {
            std::lock_guard<std::mutex> guard(handlerLock);
            chain.assign(handlers.rbegin(), handlers.rend());
        }
        bool taken = std::any_of(chain.begin(), chain.end(), [type](PHANDLER_ROUTINE h) { return h(type) != 0; });
        if (!taken) {
            ExitProcess(128 + static_cast<UINT>(signal));
        }
    }
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add)
{
    std::lock_guard<std::mutex> guard(handlerLock);
    if (add == 0) {
        handlers.erase(std::remove(handlers.begin(), handlers.end(), handler), handlers.end());
        return 1;
    }
    handlers.push_back(handler);
    if (!waiting) {
        waiting = true;
        std::thread(WaitForStopSignals, BlockStopSignals()).detach();
    }
    return 1;
}

int _isatty(int descriptor)
{
    return isatty(descriptor);
}

int _fileno(std::FILE* stream)
{
    return fileno(stream);
}

sigset_t BlockStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}
