// Threads with kept exit codes: CreateThread, GetExitCodeThread, WaitForSingleObject, CloseHandle.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/system.h"

// One thread. The thread itself sets 'ended' after storing its exit code, so "has ended" never
// depends on the exit code's value (a thread may well return 259).
struct KernelObject {
    std::atomic<bool> ended{false};
    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    std::mutex lock;
    std::condition_variable endedSignal;
};

HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD, DWORD* threadId)
{
    static std::atomic<DWORD> nextThreadId{1};
    if (start == nullptr) {
        return nullptr;
    }
    // Never freed: a handle stays valid for the life of the process, as the system's code expects of
    // its few threads (one worker per request, one listener).
    auto* thread = new KernelObject;
    try {
        std::thread([thread, start, parameter] {
            DWORD code = start(parameter);
            thread->exitCode.store(code, std::memory_order_release);
            {
                std::lock_guard<std::mutex> guard(thread->lock);
                thread->ended.store(true, std::memory_order_release);
            }
            thread->endedSignal.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        delete thread;
        return nullptr;
    }
    if (threadId != nullptr) {
        *threadId = nextThreadId.fetch_add(1);
    }
    return thread;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode)
{
    if (thread == nullptr || exitCode == nullptr) {
        return FALSE;
    }
    *exitCode = thread->ended.load(std::memory_order_acquire) ? thread->exitCode.load(std::memory_order_acquire)
                                                              : static_cast<DWORD>(STILL_ACTIVE);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    if (object == nullptr) {
        return 0xFFFFFFFFu;  // WAIT_FAILED
    }
    if (object->ended.load(std::memory_order_acquire)) {
        return WAIT_OBJECT_0;
    }
    if (milliseconds == 0) {
        return WAIT_TIMEOUT;
    }
    std::unique_lock<std::mutex> guard(object->lock);
    auto hasEnded = [object] { return object->ended.load(std::memory_order_acquire); };
    if (milliseconds == INFINITE) {
        object->endedSignal.wait(guard, hasEnded);
        return WAIT_OBJECT_0;
    }
    return object->endedSignal.wait_for(guard, std::chrono::milliseconds(milliseconds), hasEnded) ? WAIT_OBJECT_0
                                                                                                  : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE object)
{
    // The thread record is kept (see CreateThread); closing only gives up the caller's interest.
    return object != nullptr ? TRUE : FALSE;
}
