// The tool's windows on Windows: the real dialogs, seen through a CBT hook and a hook on the
// messages each window has handled, installed on every thread of the process (the main thread
// here, each later one as it starts, through the executable's thread callback), so that even a
// dialog that lives for a millisecond is seen on its own thread before it goes on. Input goes to
// the dialogs' threads as messages; what they show is read with a time limit, so that a dialog
// thread that is busy (or ending the process) never holds the answerer up for long.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "state/address.h"
#include "ui/resource_script.h"
#include "unattended/tool_windows.h"

namespace tool_windows {
namespace {

constexpr UINT ReadLimitMs = 500;
constexpr int MessageBoxTextId = 0xFFFF;  // the static that holds a message box's text
constexpr ATOM DialogClassAtom = 32770;   // "#32770"

std::atomic<Observer> observer{nullptr};
std::atomic<bool> hooking{false};

// A top-level dialog window from its creation to its end.
struct Record {
    std::string createdCaption;  // the template's caption, before the dialog procedure changes it
    bool shown = false;
    std::uint64_t order = 0;  // when it was first shown
    int templateId = 0;
    bool isMessageBox = false;
};

std::mutex recordsLock;  // guards the two below; taken by the hooks on each window's thread
std::map<HWND, Record> records;
std::uint64_t shownCount = 0;

std::string Utf8(const std::wstring& text)
{
    if (text.empty()) {
        return "";
    }
    int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
    return bytes;
}

// Sends a message and waits at most ReadLimitMs for its result; 0 when the window is gone or its
// thread did not answer in time.
LRESULT Ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR result = 0;
    if (window == nullptr ||
        SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, ReadLimitMs, &result) == 0) {
        return 0;
    }
    return static_cast<LRESULT>(result);
}

std::string TextOf(HWND window)
{
    auto length = static_cast<std::size_t>(Ask(window, WM_GETTEXTLENGTH));
    std::wstring text(length + 1, L'\0');
    auto got = static_cast<std::size_t>(Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    text.resize(std::min(got, length));
    return Utf8(text);
}

bool IsDialogClass(const CREATESTRUCTW& create)
{
    if (IS_INTRESOURCE(create.lpszClass)) {
        return reinterpret_cast<ULONG_PTR>(create.lpszClass) == DialogClassAtom;
    }
    return std::wcscmp(create.lpszClass, L"#32770") == 0;
}

// The template a dialog was made from: the one with its caption whose controls it has, the
// nearest in size where two have the same (the one- and the two-stage confirmation).
int TemplateOf(HWND dialog, const std::string& createdCaption)
{
    RECT client{};
    GetClientRect(dialog, &client);
    int found = 0;
    long nearest = 0;
    for (int i = 0; i < TeloqResourceScript.dialogCount; ++i) {
        const DialogTemplate& candidate = TeloqResourceScript.dialogs[i];
        if (createdCaption != candidate.caption) {
            continue;
        }
        bool hasControls = true;
        for (int k = 0; k < candidate.itemCount; ++k) {
            WORD id = candidate.items[k].id;
            hasControls = hasControls && (id == MessageBoxTextId || GetDlgItem(dialog, id) != nullptr);
        }
        RECT size{0, 0, candidate.cx, candidate.cy};
        MapDialogRect(dialog, &size);
        long distance = std::labs(size.right - client.right) + std::labs(size.bottom - client.bottom);
        if (hasControls && (found == 0 || distance < nearest)) {
            found = candidate.id;
            nearest = distance;
        }
    }
    return found;
}

void Tell(HWND window, Change change, const Record& record, const std::string& caption, const std::string& boxText)
{
    if (Observer tell = observer.load()) {
        tell(WindowChange{window, change, record.templateId, record.isMessageBox, caption, boxText});
    }
}

void OnShown(HWND window)
{
    Record record;
    {
        std::lock_guard<std::mutex> guard(recordsLock);
        auto found = records.find(window);
        if (found == records.end() || found->second.shown) {
            return;
        }
        record = found->second;
    }
    // Read on the window's own thread: nothing waits.
    record.templateId = TemplateOf(window, record.createdCaption);
    HWND boxText = GetDlgItem(window, MessageBoxTextId);
    record.isMessageBox = record.templateId == 0 && boxText != nullptr;
    record.shown = true;
    {
        std::lock_guard<std::mutex> guard(recordsLock);
        record.order = ++shownCount;
        records[window] = record;
    }
    Tell(window, Change::shown, record, TextOf(window), record.isMessageBox ? TextOf(boxText) : "");
}

void OnCaption(HWND window)
{
    Record record;
    {
        std::lock_guard<std::mutex> guard(recordsLock);
        auto found = records.find(window);
        if (found == records.end() || !found->second.shown) {
            return;
        }
        record = found->second;
    }
    Tell(window, Change::caption, record, TextOf(window), "");
}

void OnDestroyed(HWND window)
{
    Record record;
    {
        std::lock_guard<std::mutex> guard(recordsLock);
        auto found = records.find(window);
        if (found == records.end()) {
            return;
        }
        record = found->second;
        records.erase(found);
    }
    if (record.shown) {
        Tell(window, Change::destroyed, record, "", "");
    }
}

LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTW& create = *reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
        if ((create.style & WS_CHILD) == 0 && IsDialogClass(create)) {
            std::wstring caption =
                create.lpszName != nullptr && !IS_INTRESOURCE(create.lpszName) ? create.lpszName : L"";
            std::lock_guard<std::mutex> guard(recordsLock);
            records[reinterpret_cast<HWND>(wParam)] = Record{Utf8(caption)};
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK OnHandled(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const CWPRETSTRUCT& handled = *reinterpret_cast<CWPRETSTRUCT*>(lParam);
        switch (handled.message) {
        case WM_SHOWWINDOW:
            if (handled.wParam != 0) {
                OnShown(handled.hwnd);
            }
            break;
        case WM_SETTEXT:
            OnCaption(handled.hwnd);
            break;
        case WM_DESTROY:
            OnDestroyed(handled.hwnd);
            break;
        default:
            break;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void HookThisThread()
{
    DWORD thread = GetCurrentThreadId();
    SetWindowsHookExW(WH_CBT, OnCbt, nullptr, thread);
    SetWindowsHookExW(WH_CALLWNDPROCRET, OnHandled, nullptr, thread);
}

// Runs on each new thread before its start function: the system's threads that make dialogs (the
// listener's, a request's) are hooked before their first window.
void NTAPI OnThreadStart(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_ATTACH && hooking.load()) {
        HookThisThread();
    }
}

}  // namespace
}  // namespace tool_windows

// The executable's thread callback, in the section the C runtime's thread-local storage directory
// lists.
extern "C" __attribute__((used, section(".CRT$XLF"))) const PIMAGE_TLS_CALLBACK TeloqThreadStartCallback =
    tool_windows::OnThreadStart;

namespace tool_windows {

void Observe(Observer newObserver)
{
    observer.store(newObserver);
    hooking.store(true);
    HookThisThread();
}

std::vector<HWND> TopLevelWindows()
{
    std::vector<std::pair<std::uint64_t, HWND>> shown;
    {
        std::lock_guard<std::mutex> guard(recordsLock);
        for (const auto& [window, record] : records) {
            if (record.shown) {
                shown.emplace_back(record.order, window);
            }
        }
    }
    std::sort(shown.begin(), shown.end());
    std::vector<HWND> windows;
    for (const auto& [order, window] : shown) {
        if (IsWindowVisible(window)) {
            windows.push_back(window);
        }
    }
    return windows;
}

int TemplateId(HWND dialog)
{
    std::lock_guard<std::mutex> guard(recordsLock);
    auto found = records.find(dialog);
    return found == records.end() ? 0 : found->second.templateId;
}

std::string ControlText(HWND dialog, int id)
{
    return TextOf(GetDlgItem(dialog, id));
}

std::vector<std::string> ComboItems(HWND dialog, int id)
{
    HWND combo = GetDlgItem(dialog, id);
    std::vector<std::string> items;
    auto count = static_cast<int>(Ask(combo, CB_GETCOUNT));
    for (int i = 0; i < count; ++i) {
        auto length = static_cast<std::size_t>(Ask(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i)));
        std::wstring text(length + 1, L'\0');
        Ask(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(length);
        items.push_back(Utf8(text));
    }
    return items;
}

int ComboSelection(HWND dialog, int id)
{
    HWND combo = GetDlgItem(dialog, id);
    DWORD_PTR result = 0;
    if (combo == nullptr ||
        SendMessageTimeoutW(combo, CB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, ReadLimitMs, &result) == 0) {
        return CB_ERR;
    }
    return static_cast<int>(static_cast<LRESULT>(result));
}

int ProgressPosition(HWND dialog, int id)
{
    return static_cast<int>(Ask(GetDlgItem(dialog, id), PBM_GETPOS));
}

std::string DialogText(HWND dialog)
{
    std::string caption = TextOf(dialog);
    HWND boxText = GetDlgItem(dialog, MessageBoxTextId);
    {
        std::lock_guard<std::mutex> guard(recordsLock);
        auto found = records.find(dialog);
        if (found != records.end() && found->second.isMessageBox) {
            return caption + ": " + TextOf(boxText);
        }
    }
    std::string text = caption;
    std::string buttons;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        std::string shown = TextOf(child);
        if (shown.empty() || !IsWindowVisible(child)) {
            continue;
        }
        for (std::size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) {
            shown.replace(at, 2, "\n");
        }
        wchar_t className[32] = L"";
        GetClassNameW(child, className, 32);
        if (_wcsicmp(className, L"Button") == 0) {
            buttons += (buttons.empty() ? "" : " ") + ("[" + shown + "]");
        } else {
            text += "\n" + shown;
        }
    }
    return text + (buttons.empty() ? "" : "\n" + buttons);
}

void Type(HWND dialog, int id, const std::string& text)
{
    HWND control = GetDlgItem(dialog, id);
    wchar_t className[32] = L"";
    GetClassNameW(control, className, 32);
    std::uint32_t address = 0;
    if (std::wcscmp(className, WC_IPADDRESSW) == 0 && ParseDottedAddress(text.c_str(), &address)) {
        PostMessageW(control, IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
        return;
    }
    Replace(dialog, id, text);
}

void Replace(HWND dialog, int id, const std::string& text)
{
    // The dialogs read their fields as the bytes they were given.
    DWORD_PTR result = 0;
    SendMessageTimeoutA(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                        ReadLimitMs, &result);
}

void Click(HWND dialog, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void ChooseItem(HWND dialog, int id, int index)
{
    HWND combo = GetDlgItem(dialog, id);
    Ask(combo, CB_SETCURSEL, static_cast<WPARAM>(index));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

void CloseBox(HWND window)
{
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DismissMessageBox(HWND box)
{
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

}  // namespace tool_windows
