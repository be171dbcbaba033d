// Basic types, handles and macros of the platform API, with their usual sizes on a 32-bit system.
#pragma once

#ifdef _WIN32
// On Windows the platform's own headers (mingw-w64) stand here.
#include "win32/platform.h"
#else
#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;

// Handles are opaque pointers; each kind is a distinct type.
struct Window;
struct Instance;
struct ResourceInfo;
struct KernelObject;
using HWND = Window*;
using HINSTANCE = Instance*;
using HMODULE = Instance*;
using HRSRC = ResourceInfo*;
using HGLOBAL = const void*;
using HANDLE = KernelObject*;
using HMENU = void*;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct POINT {
    LONG x;
    LONG y;
};

// Integer resource ids travel in the low 16 bits of a name pointer.
#define MAKEINTRESOURCEA(id) (reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(id))))
#define MAKEINTRESOURCE(id) MAKEINTRESOURCEA(id)
#define IS_INTRESOURCE(p) ((reinterpret_cast<std::uintptr_t>(p) >> 16) == 0)

#define LOWORD(v) (static_cast<WORD>(static_cast<std::uintptr_t>(v) & 0xffff))
#define HIWORD(v) (static_cast<WORD>((static_cast<std::uintptr_t>(v) >> 16) & 0xffff))
#define MAKELONG(lo, hi) \
    (static_cast<LONG>((static_cast<DWORD>(static_cast<WORD>(lo))) | (static_cast<DWORD>(static_cast<WORD>(hi)) << 16)))
#define MAKELPARAM(lo, hi) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))))
#define MAKEWPARAM(lo, hi) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))))
#define MAKEWORD(lo, hi) (static_cast<WORD>((static_cast<BYTE>(lo)) | (static_cast<WORD>(static_cast<BYTE>(hi)) << 8)))

#endif
