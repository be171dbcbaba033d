// The choice of the user-interface backend.
#include "platform/backend.h"

#include <atomic>

namespace {

// Written by the process start or a test's headless::Start() before the first window, read by
// every change to the window model.
std::atomic<Backend*> current{nullptr};

}  // namespace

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
