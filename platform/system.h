// System services: threads, time, formatting, text comparison, the process end and the trace hook.
#pragma once

#include "platform/types.h"

// Threads. A thread keeps its exit code after it has ended; the handle is never invalidated.
using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID parameter);
#define STILL_ACTIVE 259
#define WAIT_OBJECT_0 0
#define WAIT_TIMEOUT 258
#define INFINITE 0xFFFFFFFFu

HANDLE CreateThread(void* securityAttributes, std::size_t stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, DWORD* threadId);
// STILL_ACTIVE while the thread runs, its exit code after it has ended.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
// With a time-out of 0 this tests whether the thread has ended (WAIT_OBJECT_0) without looking at its exit code.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
BOOL CloseHandle(HANDLE object);

// Time.
void Sleep(DWORD milliseconds);
// Milliseconds since an arbitrary start, wrapping at 2^32. Tests can shift it (platform/testing.h).
DWORD timeGetTime();

// printf-style formatting with the platform's limit of 1024 characters; returns the characters written.
int wsprintfA(LPSTR out, LPCSTR format, ...);

// ASCII case-insensitive comparisons, with the results of strcmp.
int stricmp(const char* a, const char* b);
int strnicmp(const char* a, const char* b, std::size_t count);

// Ends the process at once with the given code, from any thread, without waiting for other threads.
// The terminal is restored first.
[[noreturn]] void ExitProcess(UINT exitCode);

// Diagnostic trace point. Does nothing unless a test has installed a sink (platform/testing.h).
void Trace(const char* format, ...);
