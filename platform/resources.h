// Resources: the firmware images appended to the executable, and the compiled-in resource script
// (dialog templates and icons) of the user interface.
#pragma once

#include "package/info.h"
#include "platform/types.h"

// The resource calls are the platform's own on Windows (win32/platform.h).
#ifndef _WIN32
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)

// Finds a resource by name (an integer id from MAKEINTRESOURCEA, or "#112") and type. The type
// "TELOQ_FIRMWARE" is served from the package appended to the executable; RT_DIALOG and
// RT_GROUP_ICON from the resource script. module may be null (this executable). Null when absent.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The resource's bytes: for a firmware image, the copy read once from the package file into private
// read-only memory and checked there; for a dialog, its DialogTemplate; for a group icon, its IconTemplate.
LPVOID LockResource(HGLOBAL loaded);
DWORD SizeofResource(HMODULE module, HRSRC resource);
HMODULE GetModuleHandleA(LPCSTR moduleName);
#endif

// The package appended to this executable, checked once at first use (each image's SHA-256 and the
// signature included).
const PackageInfo* GetPackageInfo();

// One control of a dialog template, written as a resource script line would give it.
struct DialogItemTemplate {
    WORD id;           // 0xFFFF for labels and icons ("no id", -1)
    LPCSTR className;  // "BUTTON", "EDIT", "STATIC", "COMBOBOX", "SysIPAddress32", "msctls_progress32"
    LPCSTR text;       // caption text; for an SS_ICON static, the group icon as "#106"
    DWORD style;       // every style bit, WS_CHILD and WS_VISIBLE included
    short x, y;        // dialog units
    short cx, cy;      // dialog units
};

// One dialog template. Controls are in template order: z-order and tab order.
struct DialogTemplate {
    WORD id;
    WORD language;  // 1033, US English
    DWORD style;
    DWORD exStyle;
    short x, y;    // dialog units
    short cx, cy;  // dialog units
    LPCSTR caption;
    WORD pointSize;
    LPCSTR faceName;
    const DialogItemTemplate* items;
    int itemCount;
};

// One group icon with its single image: 32 x 32 pixels, 16 colours, and a mask.
struct IconTemplate {
    WORD groupId;
    WORD imageId;
    WORD language;
    int width, height, bitsPerPixel;
    const DWORD* palette;  // 16 entries 0x00RRGGBB
    const BYTE* pixels;    // top row first, two pixels a byte, high half first (width / 2 bytes a row)
    const BYTE* mask;      // top row first, one bit a pixel, most significant first; 1 = transparent
};

struct ResourceScript {
    const DialogTemplate* dialogs;
    int dialogCount;
    const IconTemplate* icons;
    int iconCount;
};

#ifndef _WIN32
// Installs the compiled-in resource script; done once by the process start before the entry point.
void SetResourceScript(const ResourceScript* script);
// Lookups used by the window system and the tools.
const DialogTemplate* FindDialogTemplate(WORD id);
const IconTemplate* FindIconTemplate(WORD groupId);
#endif
