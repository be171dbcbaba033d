// Time: Sleep, and timeGetTime as a wrapping millisecond clock that tests can shift.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/system.h"
#include "platform/testing.h"

namespace {

// Added to the monotonic clock. Written by the test hooks, read by timeGetTime, from any thread.
std::atomic<std::int64_t> clockOffset{0};

std::int64_t MonotonicMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD timeGetTime()
{
    return static_cast<DWORD>(static_cast<std::uint64_t>(MonotonicMilliseconds() + clockOffset.load()));
}

void ShiftClock(std::int64_t deltaMilliseconds)
{
    clockOffset.fetch_add(deltaMilliseconds);
}

void SetClock(std::uint32_t value)
{
    // Only the low 32 bits are ever read, so the offset needs no reduction.
    clockOffset.store(static_cast<std::int64_t>(value) - MonotonicMilliseconds());
}
