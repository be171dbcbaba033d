// The fleet's child processes on Windows: CreateProcessW with anonymous pipes for standard output
// and error and standard input for the password (only those three handles inherited), a reader
// thread per pipe, the console's control events for Ctrl-C and for asking a child to stop
// (CTRL_BREAK_EVENT to its own process group), TerminateProcess, and GetExitCodeProcess,
// GetProcessTimes and GetProcessMemoryInfo at its end.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "unattended/children.h"

// After the platform's headers, which it needs.
#include <psapi.h>

namespace children {
namespace {

// What a reader thread hands to Wait: bytes of one pipe, or its end (then the thread is done
// with the handle and Wait closes it).
struct Arrival {
    std::intptr_t pipe;
    std::string bytes;
    bool ended;
};

std::mutex inboxLock;
// Written by the reader threads, taken by Wait on the runner's thread; guarded by inboxLock.
std::deque<Arrival> inbox;
// Set by a reader thread after it added to the inbox, and by the console handler on a stop
// request; Wait waits for it. Created once by WatchStopRequests (or the first Start).
HANDLE wakeUp = nullptr;
// Counted up by the console handler (a thread of the system's), taken by Wait.
std::atomic<int> stopRequests{0};

void MakeWakeUp()
{
    if (wakeUp == nullptr) {
        wakeUp = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
}

void Deliver(Arrival arrival)
{
    {
        std::lock_guard<std::mutex> guard(inboxLock);
        inbox.push_back(std::move(arrival));
    }
    SetEvent(wakeUp);
}

// Reads one pipe to its end; ReadFile fails with ERROR_BROKEN_PIPE once the child's end is closed.
void ReadPipe(HANDLE pipe)
{
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) {
        Deliver({reinterpret_cast<std::intptr_t>(pipe), std::string(chunk, got), false});
    }
    Deliver({reinterpret_cast<std::intptr_t>(pipe), std::string(), true});
}

BOOL WINAPI TakeStopRequest(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    stopRequests.fetch_add(1);
    SetEvent(wakeUp);
    return TRUE;
}

std::wstring Wide(const std::string& text)
{
    if (text.empty()) {
        return std::wstring();
    }
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Narrow(const wchar_t* text, int length)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

void CloseIfOpen(HANDLE* handle)
{
    if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) {
        CloseHandle(*handle);
    }
    *handle = nullptr;
}

// A pipe whose one end the child inherits: ours is never inheritable, so that no other child
// holds it open (its reader would then never see the end).
bool MakePipe(HANDLE* read, HANDLE* write, bool childReads)
{
    if (CreatePipe(read, write, nullptr, 0) == 0) {
        *read = *write = nullptr;
        return false;
    }
    return SetHandleInformation(childReads ? *read : *write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != 0;
}

// CreateProcessW with the three standard handles as the only ones inherited; where the list of
// handles is refused (an older system), the same without it: every handle of ours that the child
// should not have is made non-inheritable anyway.
bool CreateChild(const std::wstring& application, std::wstring& commandLine, HANDLE input, HANDLE output, HANDLE error,
                 PROCESS_INFORMATION* process)
{
    HANDLE handles[3] = {input, output, error};
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = input;
    info.StartupInfo.hStdOutput = output;
    info.StartupInfo.hStdError = error;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string list(size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    bool withList = size > 0 && InitializeProcThreadAttributeList(attributes, 1, 0, &size) != 0;
    if (withList) {
        withList = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles,
                                             nullptr, nullptr) != 0;
        if (withList) {
            info.lpAttributeList = attributes;
        } else {
            DeleteProcThreadAttributeList(attributes);
        }
    }
    // A runner without a console (started by a service or a remote shell) would otherwise give each
    // child a console window of its own.
    DWORD flags =
        CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT | (GetConsoleWindow() == nullptr ? CREATE_NO_WINDOW : 0);
    BOOL made = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                               flags | (withList ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr, nullptr,
                               &info.StartupInfo, process);
    if (withList) {
        DeleteProcThreadAttributeList(attributes);
        if (made == 0) {
            info.lpAttributeList = nullptr;
            info.StartupInfo.cb = sizeof info.StartupInfo;
            made = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                  nullptr, &info.StartupInfo, process);
        }
    }
    return made != 0;
}

double Seconds(const FILETIME& time)
{
    ULARGE_INTEGER ticks;
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    return static_cast<double>(ticks.QuadPart) / 1e7;  // 100 ns units
}

// The child's CPU time and peak memory as the system gives them now; each kept where it is more
// than what was seen before. Windows keeps them after the end; Wine 8 only while the process runs.
void Sample(Child& child)
{
    auto process = reinterpret_cast<HANDLE>(child.process);
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(process, &created, &exited, &kernel, &user) != 0) {
        child.cpuSeconds = std::max(child.cpuSeconds, Seconds(kernel) + Seconds(user));
    }
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(process, &memory, sizeof memory) != 0) {
        child.maxRssKib = std::max(child.maxRssKib, static_cast<long>(memory.PeakWorkingSetSize / 1024));
    }
}

// When Wait last sampled the running children; written and read by Wait on the runner's thread.
ULONGLONG lastSample = 0;
constexpr ULONGLONG SampleMs = 250;

}  // namespace

const char PasswordArgument[] = "-";

bool Start(const std::vector<std::string>& arguments, const std::string* password, Child* child)
{
    if (arguments.empty()) {
        return false;
    }
    MakeWakeUp();
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    HANDLE inRead = nullptr, inWrite = nullptr;
    auto closeAll = [&] {
        for (HANDLE* handle : {&outRead, &outWrite, &errRead, &errWrite, &inRead, &inWrite}) {
            CloseIfOpen(handle);
        }
    };
    bool piped = MakePipe(&outRead, &outWrite, false) && MakePipe(&errRead, &errWrite, false);
    if (piped && password != nullptr) {
        piped = MakePipe(&inRead, &inWrite, true);
    } else if (piped) {
        // No password: an empty standard input, as /dev/null is on Linux.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        inRead = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                             nullptr);
        piped = inRead != INVALID_HANDLE_VALUE;
    }
    if (!piped || wakeUp == nullptr) {
        closeAll();
        return false;
    }
    std::wstring application = Wide(arguments[0]);
    std::wstring commandLine = Wide(WindowsCommandLine(arguments));
    std::fflush(nullptr);
    PROCESS_INFORMATION process{};
    if (!CreateChild(application, commandLine, inRead, outWrite, errWrite, &process)) {
        closeAll();
        return false;
    }
    CloseHandle(process.hThread);
    CloseIfOpen(&outWrite);
    CloseIfOpen(&errWrite);
    CloseIfOpen(&inRead);
    if (password != nullptr) {
        // At most 128 bytes: the pipe takes them at once. Should the child be gone already, the
        // write fails and the child's end is reported as it comes.
        std::string line = *password + "\n";
        DWORD written = 0;
        WriteFile(inWrite, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseIfOpen(&inWrite);
    }
    *child = Child();
    child->id = static_cast<long>(process.dwProcessId);
    child->process = reinterpret_cast<std::intptr_t>(process.hProcess);
    child->out = reinterpret_cast<std::intptr_t>(outRead);
    child->err = reinterpret_cast<std::intptr_t>(errRead);
    std::thread(ReadPipe, outRead).detach();
    std::thread(ReadPipe, errRead).detach();
    return true;
}

int Wait(const std::vector<Child*>& running, int milliseconds)
{
    MakeWakeUp();
    if (GetTickCount64() - lastSample >= SampleMs) {
        lastSample = GetTickCount64();
        for (Child* child : running) {
            Sample(*child);
        }
    }
    auto deadline = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    bool any = false;
    for (;;) {
        std::deque<Arrival> arrived;
        {
            std::lock_guard<std::mutex> guard(inboxLock);
            arrived.swap(inbox);
        }
        std::deque<Arrival> others;  // for children not waited for this time: kept for a later Wait
        for (Arrival& arrival : arrived) {
            bool taken = false;
            for (Child* child : running) {
                for (bool isOut : {true, false}) {
                    std::intptr_t& pipe = isOut ? child->out : child->err;
                    if (taken || pipe != arrival.pipe) {
                        continue;
                    }
                    taken = true;
                    (isOut ? child->outText : child->errText) += arrival.bytes;
                    if (arrival.ended) {
                        CloseHandle(reinterpret_cast<HANDLE>(pipe));
                        pipe = -1;
                    }
                }
            }
            if (!taken) {
                others.push_back(std::move(arrival));
            }
            any = any || taken;
        }
        if (!others.empty()) {
            std::lock_guard<std::mutex> guard(inboxLock);
            inbox.insert(inbox.begin(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
        }
        int requests = stopRequests.exchange(0);
        ULONGLONG now = GetTickCount64();
        if (any || requests > 0 || now >= deadline) {
            return requests;
        }
        WaitForSingleObject(wakeUp, static_cast<DWORD>(deadline - now));
    }
}

bool AskToStop(Child& child)
{
    // The child's own process group, which shares the runner's console: the runner is not in it.
    // Without a console the call fails (Wine 8 refuses it also with one).
    return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(child.id)) != 0;
}

void EndHard(Child& child)
{
    if (!child.endedHard) {
        child.endedHard = true;
        TerminateProcess(reinterpret_cast<HANDLE>(child.process), 1);
    }
}

bool Reap(Child& child, ChildEnd* end)
{
    auto process = reinterpret_cast<HANDLE>(child.process);
    DWORD code = 0;
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || GetExitCodeProcess(process, &code) == 0) {
        return false;
    }
    Sample(child);
    *end = ChildEnd();
    end->cpuSeconds = child.cpuSeconds;
    end->maxRssKib = child.maxRssKib;
    CloseHandle(process);
    child.process = -1;
    // An exception's status (0xC0000005 and the like) is no exit status of the tool.
    if (child.endedHard) {
        end->cause = "ended by the runner (TerminateProcess)";
    } else if (code >= 0xC0000000u) {
        char text[64];
        std::snprintf(text, sizeof text, "ended by exception 0x%08lX", static_cast<unsigned long>(code));
        end->cause = text;
    } else {
        end->exited = true;
        end->code = static_cast<int>(code);
    }
    return true;
}

void WatchStopRequests()
{
    MakeWakeUp();
    SetConsoleCtrlHandler(TakeStopRequest, TRUE);
}

void EndStopRequestWatch()
{
    SetConsoleCtrlHandler(TakeStopRequest, FALSE);
}

std::string OwnExecutable()
{
    wchar_t path[32768];
    DWORD length = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    if (length == 0 || length >= sizeof path / sizeof path[0]) {
        return std::string();
    }
    return Narrow(path, static_cast<int>(length));
}

bool LiveTerminal()
{
    // A console (GetConsoleMode works on nothing else). The live block moves the cursor with
    // control sequences; a console that does not take them gets plain lines.
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    constexpr DWORD VirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    return GetConsoleMode(output, &mode) != 0 &&
           ((mode & VirtualTerminal) != 0 || SetConsoleMode(output, mode | VirtualTerminal) != 0);
}

}  // namespace children
