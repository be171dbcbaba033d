// Message queues and delivery: PeekMessageA, GetMessageA, PostMessageA, DispatchMessageA, SendMessageA.
#include <algorithm>
#include <chrono>

#include "platform/dialog_manager.h"
#include "platform/window_model.h"

namespace {

// Runs the messages that other threads sent to this thread's windows. Called with the lock held;
// releases it around each procedure.
void RunSentLocked(ModelGuard& lock, ThreadQueue* queue)
{
    while (!queue->sent.empty()) {
        SentMessage* sent = queue->sent.front();
        // Taken off the queue before the call, so that a nested run started by the procedure
        // cannot run it twice, and so that SendMessageA can tell a message already started from
        // one still waiting.
        queue->sent.pop_front();
        MSG message = sent->message;
        lock.unlock();
        // CallWindow takes the model lock itself, so it is released here. Other threads may add to
        // the queue meanwhile, which is why the loop tests it afresh each time.
        LRESULT result =
            CallWindow(static_cast<Window*>(message.hwnd), message.message, message.wParam, message.lParam);
        lock.lock();
        sent->result = result;
        // The sender's stack frame holds *sent and may go once done is seen. The lock, still held
        // here, keeps the sender from returning before the notify below has used sent->sender.
        sent->done = true;
        sent->sender->wake.notify_all();
    }
}

bool Matches(const MSG& message, Window* filter, UINT filterMin, UINT filterMax)
{
    if (filter != nullptr && !IsSelfOrDescendant(static_cast<Window*>(message.hwnd), filter)) {
        return false;
    }
    // 0 and 0 mean no range; otherwise both ends count, so 5 and 7 let 5, 6 and 7 through.
    if (filterMin == 0 && filterMax == 0) {
        return true;
    }
    return message.message >= filterMin && message.message <= filterMax;
}

// Takes the oldest posted message that matches; those passed over keep their place and order.
bool TakeLocked(ThreadQueue* queue, Window* filter, UINT filterMin, UINT filterMax, bool remove, MSG* out)
{
    for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
        if (Matches(*it, filter, filterMin, filterMax)) {
            if (out != nullptr) {
                *out = *it;
            }
            if (remove) {
                queue->posted.erase(it);
            }
            return true;
        }
    }
    return false;
}

}  // namespace

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    ModelGuard lock(ModelLock());
    ThreadQueue* queue = CurrentQueueLocked();
    // Runs before the filter window is looked up, because a procedure may destroy that window
    // while the lock is released.
    RunSentLocked(lock, queue);
    Window* filter = nullptr;
    if (window != nullptr) {
        filter = LiveWindowLocked(window);
        if (filter == nullptr) {
            return FALSE;
        }
    }
    return TakeLocked(queue, filter, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, message) ? TRUE : FALSE;
}

// Returns TRUE or -1, the latter also when the filter window dies during the wait, so a caller's
// loop needs its own ending condition.
BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax)
{
    ModelGuard lock(ModelLock());
    ThreadQueue* queue = CurrentQueueLocked();
    for (;;) {
        RunSentLocked(lock, queue);
        Window* filter = nullptr;
        if (window != nullptr) {
            filter = LiveWindowLocked(window);
            if (filter == nullptr) {
                return -1;
            }
        }
        if (TakeLocked(queue, filter, filterMin, filterMax, true, message)) {
            return TRUE;
        }
        // The lock is held from the last look at both queues until this wait releases it, so no
        // message slips in unnoticed. A wake without a matching message just costs another pass.
        queue->wake.wait(lock);
    }
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ModelGuard lock(ModelLock());
    if (window == nullptr) {
        ThreadQueue* queue = CurrentQueueLocked();
        // A message without a window goes to the calling thread's own queue. DispatchMessageA
        // ignores it, so the message loop has to handle it itself.
        queue->posted.push_back(MSG{nullptr, message, wParam, lParam, 0, {}});
        queue->wake.notify_all();
        return TRUE;
    }
    Window* target = LiveWindowLocked(window);
    if (target == nullptr) {
        return FALSE;
    }
    PostLocked(target, message, wParam, lParam);
    return TRUE;
}

BOOL TranslateMessage(const MSG* message)
{
    // Typed characters arrive as WM_CHAR already; there is nothing to translate.
    return message != nullptr && message->message == WM_KEYDOWN ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG* message)
{
    if (message == nullptr || message->hwnd == nullptr) {
        return 0;
    }
    MSG routed = RouteInput(*message);
    Window* target = nullptr;
    {
        ModelGuard lock(ModelLock());
        target = LiveWindowLocked(routed.hwnd);
        // Only the owner thread runs a window's procedure.
        if (target == nullptr || !OwnedByCurrentThread(target)) {
            return 0;
        }
    }
    return CallWindow(target, routed.message, routed.wParam, routed.lParam);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ModelGuard lock(ModelLock());
    Window* target = LiveWindowLocked(window);
    if (target == nullptr) {
        return 0;
    }
    // Controls run their procedure on the caller's thread; a dialog's procedure runs only on the
    // thread that owns the dialog, so another thread's message waits in the owner's queue.
    if (target->kind != WindowKind::Dialog || OwnedByCurrentThread(target)) {
        lock.unlock();
        return CallWindow(target, message, wParam, lParam);
    }
    // The owner's queue holds a pointer to this local, so the function may return only when done
    // is set or the pointer has been withdrawn.
    SentMessage sent;
    sent.message = MSG{target, message, wParam, lParam, 0, {}};
    sent.sender = CurrentQueueLocked();
    target->queue->sent.push_back(&sent);
    target->queue->wake.notify_all();
    while (!sent.done) {
        // Serving this thread's own sent messages while waiting keeps two threads that send to
        // each other from blocking for good.
        RunSentLocked(lock, sent.sender);
        // The lock was released during the run, so the reply and its notification may already have
        // come.
        if (sent.done) {
            break;
        }
        if (!target->alive) {
            auto& pending = target->queue->sent;
            auto it = std::find(pending.begin(), pending.end(), &sent);
            // Still queued means the procedure never started, so the message is withdrawn. If it
            // is gone from the queue, the owner is running it and will write the result here, so
            // the wait goes on.
            if (it != pending.end()) {
                pending.erase(it);
                return 0;
            }
        }
        // The time limit makes the loop look at target->alive again even if nobody notifies.
        sent.sender->wake.wait_for(lock, std::chrono::milliseconds(20));
    }
    return sent.result;
}

// Call without the model lock. The window may have died since the caller looked it up, so alive is
// checked again, and a dead window answers 0.
LRESULT CallWindow(Window* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowKind kind;
    {
        ModelGuard lock(ModelLock());
        if (!window->alive) {
            return 0;
        }
        kind = window->kind;
    }
    switch (kind) {
    case WindowKind::Dialog:
        return CallDialog(window, message, wParam, lParam);
    case WindowKind::Button:
        return ButtonProcedure(window, message, wParam, lParam);
    case WindowKind::Edit:
        return EditProcedure(window, message, wParam, lParam);
    case WindowKind::Static:
        return StaticProcedure(window, message, wParam, lParam);
    case WindowKind::Combo:
        return ComboProcedure(window, message, wParam, lParam);
    case WindowKind::IpAddress:
        return IpAddressProcedure(window, message, wParam, lParam);
    case WindowKind::Progress:
        return ProgressProcedure(window, message, wParam, lParam);
    }
    return 0;
}

void NotifyParent(Window* control, WORD code)
{
    Window* parent = nullptr;
    int id = 0;
    {
        ModelGuard lock(ModelLock());
        parent = control->parent;
        id = control->id;
        if (parent == nullptr || !parent->alive) {
            return;
        }
    }
    // Sent after the lock is released, and returns only when the parent has handled it. The id is
    // the low word and the code the high one: id 5 with code 2 gives 0x00020005.
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}
