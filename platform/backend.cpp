// The choice of the user-interface backend.
#include "platform/backend.h"

#include <atomic>

namespace {

// Windows no one draws: the headless backend's screen, and the platform's until another is chosen.
struct HeadlessScreen final : Backend {
    explicit HeadlessScreen(bool isDriven) : driven(isDriven) {}
    void Changed() override {}
    bool Interactive() override { return driven; }
    bool driven;
};

// Written by the process start or a test's headless::Start() before the first window, read by
// every change to the window model.
std::atomic<Backend*> current{nullptr};

}  // namespace

Backend* HeadlessBackend(bool driven)
{
    static HeadlessScreen drivenScreen(true);
    static HeadlessScreen undrivenScreen(false);
    return driven ? &drivenScreen : &undrivenScreen;
}

Backend& CurrentBackend()
{
    Backend* backend = current.load();
    if (backend == nullptr) {
        backend = HeadlessBackend(true);
        Backend* expected = nullptr;
        if (!current.compare_exchange_strong(expected, backend)) {
            backend = expected;
        }
    }
    return *backend;
}

void SelectBackend(Backend* backend)
{
    current.store(backend);
}
