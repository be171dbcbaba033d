// Windows, dialogs, messages and the common controls, as the system's dialogs use them.
#pragma once

#ifdef _WIN32
// On Windows the platform's own headers (mingw-w64) stand here.
#include "win32/platform.h"
#else
#include "platform/types.h"

using DLGPROC = INT_PTR(CALLBACK*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};

// Messages.
#define WM_NULL 0x0000
#define WM_DESTROY 0x0002
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_KEYDOWN 0x0100
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_LBUTTONDOWN 0x0201
#define WM_USER 0x0400

#define SC_CLOSE 0xF060

// Virtual keys.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E

// Command ids.
#define IDOK 1
#define IDCANCEL 2

// Window styles.
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_VSCROLL 0x00200000u
#define WS_SYSMENU 0x00080000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u

// Dialog styles.
#define DS_SETFONT 0x40u
#define DS_MODALFRAME 0x80u
#define DS_CENTER 0x0800u

// Buttons.
#define BN_CLICKED 0
#define BM_CLICK 0x00F5

// Button styles.
#define BS_PUSHBUTTON 0x0u
#define BS_DEFPUSHBUTTON 0x1u

// Edit styles.
#define ES_LEFT 0x0u
#define ES_CENTER 0x1u
#define ES_MULTILINE 0x4u
#define ES_PASSWORD 0x20u
#define ES_AUTOHSCROLL 0x80u
#define ES_READONLY 0x800u

// Static styles.
#define SS_LEFT 0x0u
#define SS_CENTER 0x1u
#define SS_RIGHT 0x2u
#define SS_ICON 0x3u

// Combo box styles and messages.
#define CBS_DROPDOWNLIST 0x3u
#define CB_ERR (-1)
#define CB_ADDSTRING 0x0143
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETDROPPEDSTATE 0x0157
#define CBN_SELCHANGE 1

// Progress bar styles and messages.
#define PBS_SMOOTH 0x1u
#define PBS_VERTICAL 0x4u
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)

// IP address control messages; the address is a DWORD in host order, first field most significant.
#define IPM_CLEARADDRESS (WM_USER + 100)
#define IPM_SETADDRESS (WM_USER + 101)
#define IPM_GETADDRESS (WM_USER + 102)
#define IPM_SETFOCUS (WM_USER + 104)
#define IPM_ISBLANK (WM_USER + 105)

// Class names of the common controls.
#define WC_IPADDRESSA "SysIPAddress32"
#define PROGRESS_CLASSA "msctls_progress32"

// Common controls.
#define ICC_PROGRESS_CLASS 0x00000020u
#define ICC_INTERNET_CLASSES 0x00000800u

// Message boxes.
#define MB_OK 0x00000000u
#define MB_TASKMODAL 0x00002000u

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1

// SetWindowPos.
#define HWND_TOP (static_cast<HWND>(nullptr))
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u

// GetSystemMetrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

// PeekMessageA.
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

// Dialogs. Templates come from the resource script (platform/resources.h); the owner may be null.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure, LPARAM initParam);
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure, LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL DestroyWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsWindowEnabled(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);

// Messages. Each thread has its own queue; the filter takes messages of that window and its children.
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog items.
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
// Copies at most limit - 1 characters and a NUL; returns the characters copied.
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR out, int limit);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
HWND SetFocus(HWND window);
HWND GetFocus();
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR out, int limit);

// Message boxes: one OK button; MB_TASKMODAL disables the calling thread's top-level windows while up.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Placement, in the screen's units (character cells in the terminal).
BOOL GetWindowRect(HWND window, RECT* rect);
int GetSystemMetrics(int index);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

#endif
