// The window model under the window API: windows, their owner threads' message queues, one lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/resources.h"
#include "platform/window.h"

enum class WindowKind { Dialog, Button, Edit, Static, Combo, IpAddress, Progress };

struct ThreadQueue;

// A SendMessageA to a window of another thread, waiting in the owner's queue for the owner to run it.
struct SentMessage {
    MSG message{};
    LRESULT result = 0;
    bool done = false;
    ThreadQueue* sender = nullptr;
};

// One thread's message queue. Never freed: windows keep a pointer to their owner's queue.
struct ThreadQueue {
    std::thread::id thread;
    std::deque<MSG> posted;
    std::deque<SentMessage*> sent;
    std::condition_variable wake;  // waited on with the model lock
};

// One window: a top-level dialog (a message box is one too) or a child control. Never freed, so a
// handle that outlives its window is still safe to look at; 'alive' says whether it exists.
struct Window {
    WindowKind kind = WindowKind::Dialog;
    std::uint64_t serial = 0;       // creation order
    Window* parent = nullptr;       // the dialog of a control; null for a top-level window
    std::vector<Window*> children;  // template order: z-order and tab order
    std::string className;
    int id = 0;
    std::string text;  // caption or control text
    DWORD style = 0;
    RECT rect{};  // top-level: outer frame in screen cells; control: cells in the parent's client area
    bool visible = false;
    bool enabled = true;
    bool alive = true;
    ThreadQueue* queue = nullptr;  // the owner thread's queue

    // Dialogs.
    int templateId = 0;
    DLGPROC procedure = nullptr;
    Window* owner = nullptr;
    Window* focus = nullptr;
    bool isMessageBox = false;
    std::string boxText;  // a message box's text as given
    bool ended = false;
    INT_PTR result = 0;

    // Edit: caret index, horizontal scroll, and the whole text selected (as after Tab).
    std::size_t caret = 0;
    std::size_t scroll = 0;
    bool allSelected = false;

    // Combo box with a drop-down list.
    std::vector<std::string> items;
    int selection = CB_ERR;
    bool dropped = false;
    int highlight = 0;

    // IP address control: four fields of digits and the field being typed into.
    std::string fields[4];
    int field = 0;

    // Progress bar.
    int low = 0;
    int high = 100;
    int position = 0;

    // Static icon.
    const IconTemplate* icon = nullptr;
};

// The model's one lock: guards every Window, the z-order and every queue.
std::mutex& ModelLock();
using ModelGuard = std::unique_lock<std::mutex>;

// Top-level windows in z-order, bottom first. Guarded by the model lock.
std::vector<Window*>& TopLevels();
// The live window for a handle, null for a stale or foreign handle. Needs the lock.
Window* LiveWindowLocked(HWND handle);
void RegisterWindowLocked(Window* window);
void ForgetWindowLocked(Window* window);
std::uint64_t NextSerialLocked();

// The calling thread's queue, created on first use. Needs the lock.
ThreadQueue* CurrentQueueLocked();
void PostLocked(Window* window, UINT message, WPARAM wParam, LPARAM lParam);
// Drops the queued messages of a window (it is being destroyed). Needs the lock.
void DropMessagesLocked(Window* window);

Window* TopLevelOf(Window* window);
bool IsSelfOrDescendant(Window* window, Window* ancestor);
bool OwnedByCurrentThread(const Window* window);

// The topmost visible, enabled top-level window: the one that takes keyboard input. Needs the lock.
Window* ActiveWindowLocked();
// Moves a top-level window to the top of the z-order. Needs the lock.
void RaiseLocked(Window* window);

// Changes of top-level windows as they happen, for the unattended answerer, which must see even a
// dialog that lives for a millisecond: shown, caption set, destroyed. The observer runs with the
// model lock held, on the thread that made the change, and must not call the window API.
enum class TopLevelChange { shown, caption, destroyed };
using TopLevelObserver = void (*)(const Window* window, TopLevelChange change);
void SetTopLevelObserver(TopLevelObserver observer);
// Tells the observer, if there is one, of a change to a top-level window. Needs the lock.
void NotifyTopLevelLocked(const Window* window, TopLevelChange change);

// Tells the backend that the model changed and the screen must be redrawn.
void ModelChanged();

// Screen size in cells; the terminal backend sets it on resize, the headless one from the driver.
int ScreenColumnsLocked();
int ScreenRowsLocked();
void SetScreenSizeLocked(int columns, int rows);

// The screen's units are terminal cells unless a backend that draws in pixels says otherwise before
// the first window: then a horizontal dialog unit is a quarter of the font's average character
// width, a vertical one an eighth of its height, and the frame's edges are the given pixels.
struct PixelGeometry {
    int averageWidth = 0;
    int height = 0;
    int frameLeft = 0;
    int frameTop = 0;  // the caption bar
    int frameRight = 0;
    int frameBottom = 0;
};
// Written once by the desktop backend's start, before the first window; read by every placement.
void SetPixelGeometry(const PixelGeometry& geometry);
// Null while the screen's units are cells.
const PixelGeometry* CurrentPixelGeometry();

// Dialog units to the screen's units. In cells: 8 units a row vertically, 3.1 units a cell
// horizontally.
int UnitsToColumns(int units);
int UnitsToRows(int units);
// A template control's rectangle in client cells (or pixels).
RECT ControlCells(const DialogItemTemplate& item);
// The client area's origin inside the terminal's outer frame: a border column, a border row and the
// caption row.
constexpr int clientLeft = 1;
constexpr int clientTop = 2;
// The caption's close box "[x]": three cells on the caption row, ending one cell inside the
// right border.
RECT CloseBoxCells(const RECT& frame);
// Outer frame size for a client area.
int OuterWidth(int clientColumns);
int OuterHeight(int clientRows);
// A control's rectangle in screen cells. Needs the lock.
RECT ScreenRectLocked(const Window* window);

// Runs a window's procedure on the calling thread: the dialog procedure with the dialog manager's
// default handling, or a control's own procedure. Called without the lock.
LRESULT CallWindow(Window* window, UINT message, WPARAM wParam, LPARAM lParam);

// The control procedures, each called without the lock.
LRESULT ButtonProcedure(Window* button, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditProcedure(Window* edit, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticProcedure(Window* label, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ComboProcedure(Window* combo, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT IpAddressProcedure(Window* address, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ProgressProcedure(Window* bar, UINT message, WPARAM wParam, LPARAM lParam);

// Text messages shared by the controls: WM_GETTEXT copies at most limit - 1 characters and a NUL.
LRESULT CopyTextOut(const std::string& text, WPARAM limit, LPARAM out);
// WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH on a control's text; false for other messages.
// Needs the lock.
bool TextMessageLocked(Window* control, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// How the focus arrives at a control: a click, the dialog manager's Tab (selects an edit's text),
// or SetFocus.
enum class FocusReason { Click, Tab, Program };
// Moves the dialog's focus to a control (or to none) and tells the controls. Needs the lock.
void SetDialogFocusLocked(Window* dialog, Window* control, FocusReason reason);

// A mouse click on a control: false when the control or its dialog is disabled; otherwise the
// control takes the focus. Needs the lock.
bool ClickFocusLocked(Window* control);

// Sends WM_COMMAND with the id in the low 16 bits and the code in the high 16 bits to the dialog.
void NotifyParent(Window* control, WORD code);

// Input flags carried in lParam of WM_KEYDOWN and WM_CHAR: the Shift key was held; the key is for
// whichever control has the focus when the owner takes the message (set by the backends' input).
constexpr LPARAM keyShift = 0x1;
constexpr LPARAM keyToFocus = 0x2;
// Sends a key that is meant for the focus to the control that has it now.
MSG RouteInput(const MSG& message);

// Text layout shared by statics, message boxes and the terminal backend. WrapWords breaks lines at
// blanks by their width in cells and gives them made safe to show (platform/display_text.h).
std::vector<std::string> WrapWords(const std::string& text, int width);
std::vector<std::string> SplitCrLf(const std::string& text);
// The dotted text of an IP address control's fields; blank fields read 0, values above 255 read 255.
std::string IpAddressText(const Window* address);
