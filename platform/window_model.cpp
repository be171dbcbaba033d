// The window model: the lock, the z-order, the per-thread queues, geometry in cells and text layout.
#include "platform/window_model.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unordered_set>

#include "platform/backend.h"
#include "platform/controls/address_field.h"
#include "platform/display_text.h"

namespace {

// All of these are guarded by the model lock; any thread that calls the window API touches them.
std::vector<Window*>* topLevels = new std::vector<Window*>;  // z-order, bottom first
std::unordered_set<Window*>* liveWindows = new std::unordered_set<Window*>;
// Destroyed windows stay allocated (and reachable) so that stale handles can still be looked at.
std::vector<Window*>* destroyedWindows = new std::vector<Window*>;
std::vector<ThreadQueue*>* queues = new std::vector<ThreadQueue*>;  // one per thread that used windows
std::uint64_t serialCounter = 0;
int screenColumns = 100;
int screenRows = 32;

thread_local ThreadQueue* currentQueue = nullptr;

}  // namespace

std::mutex& ModelLock()
{
    // Never destroyed: threads still running at exit may take it.
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<Window*>& TopLevels()
{
    return *topLevels;
}

Window* LiveWindowLocked(HWND handle)
{
    auto* window = static_cast<Window*>(handle);
    if (window == nullptr || liveWindows->count(window) == 0) {
        return nullptr;
    }
    return window;
}

void RegisterWindowLocked(Window* window)
{
    liveWindows->insert(window);
    if (window->parent == nullptr) {
        topLevels->push_back(window);
    }
}

namespace {

// Set once by the unattended start before the system's threads exist; read under the model lock.
std::atomic<TopLevelObserver> topLevelObserver{nullptr};

}  // namespace

void SetTopLevelObserver(TopLevelObserver observer)
{
    topLevelObserver.store(observer);
}

void NotifyTopLevelLocked(const Window* window, TopLevelChange change)
{
    if (auto observer = topLevelObserver.load(); observer != nullptr && window->parent == nullptr) {
        observer(window, change);
    }
}

void ForgetWindowLocked(Window* window)
{
    NotifyTopLevelLocked(window, TopLevelChange::destroyed);
    window->alive = false;
    liveWindows->erase(window);
    destroyedWindows->push_back(window);
    auto& z = *topLevels;
    z.erase(std::remove(z.begin(), z.end(), window), z.end());
}

std::uint64_t NextSerialLocked()
{
    return ++serialCounter;
}

ThreadQueue* CurrentQueueLocked()
{
    if (currentQueue == nullptr) {
        currentQueue = new ThreadQueue;
        currentQueue->thread = std::this_thread::get_id();
        queues->push_back(currentQueue);
    }
    return currentQueue;
}

void PostLocked(Window* window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    window->queue->posted.push_back(msg);
    window->queue->wake.notify_all();
}

void DropMessagesLocked(Window* window)
{
    auto& posted = window->queue->posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(), [window](const MSG& m) { return m.hwnd == window; }),
                 posted.end());
}

Window* TopLevelOf(Window* window)
{
    while (window != nullptr && window->parent != nullptr) {
        window = window->parent;
    }
    return window;
}

bool IsSelfOrDescendant(Window* window, Window* ancestor)
{
    for (; window != nullptr; window = window->parent) {
        if (window == ancestor) {
            return true;
        }
    }
    return false;
}

bool OwnedByCurrentThread(const Window* window)
{
    return window->queue->thread == std::this_thread::get_id();
}

Window* ActiveWindowLocked()
{
    auto& z = *topLevels;
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        if ((*it)->visible && (*it)->enabled) {
            return *it;
        }
    }
    return nullptr;
}

void RaiseLocked(Window* window)
{
    auto& z = *topLevels;
    auto it = std::find(z.begin(), z.end(), window);
    if (it != z.end()) {
        z.erase(it);
        z.push_back(window);
    }
}

void ModelChanged()
{
    CurrentBackend().Changed();
}

int ScreenColumnsLocked()
{
    return screenColumns;
}

int ScreenRowsLocked()
{
    return screenRows;
}

void SetScreenSizeLocked(int columns, int rows)
{
    screenColumns = std::max(columns, 1);
    screenRows = std::max(rows, 1);
}

namespace {

// Written once before the first window (see SetPixelGeometry); read by every placement.
std::atomic<const PixelGeometry*> pixelGeometry{nullptr};

// The platform's MulDiv for non-negative values: rounded to the nearest.
int Scale(int value, int numerator, int denominator)
{
    return static_cast<int>((static_cast<long long>(value) * numerator + denominator / 2) / denominator);
}

}  // namespace

void SetPixelGeometry(const PixelGeometry& geometry)
{
    pixelGeometry.store(new PixelGeometry(geometry));
}

const PixelGeometry* CurrentPixelGeometry()
{
    return pixelGeometry.load();
}

int UnitsToColumns(int units)
{
    if (const PixelGeometry* pixels = CurrentPixelGeometry()) {
        return Scale(units, pixels->averageWidth, 4);
    }
    return units * 10 / 31;
}

int UnitsToRows(int units)
{
    if (const PixelGeometry* pixels = CurrentPixelGeometry()) {
        return Scale(units, pixels->height, 8);
    }
    return units / 8;
}

RECT ControlCells(const DialogItemTemplate& item)
{
    if (CurrentPixelGeometry() != nullptr) {
        // Pixels: the template's rectangle as it is, a combo box's opened list included.
        int left = UnitsToColumns(item.x);
        int top = UnitsToRows(item.y);
        return RECT{left, top, left + UnitsToColumns(item.cx), top + UnitsToRows(item.cy)};
    }
    int left = UnitsToColumns(item.x);
    int width = std::max(1, UnitsToColumns(item.cx));
    // A combo box's template height includes its opened list; closed it is a field of 14 units.
    bool combo = item.className != nullptr && std::string(item.className) == "COMBOBOX";
    int unitsHigh = combo ? 14 : item.cy;
    // One-row controls sit on the row of their vertical centre, so that a label and the field
    // beside it (8 and 14 units high, centred on each other) share a row. Taller ones span the
    // rows between their top and bottom edges.
    bool oneRow = UnitsToRows(unitsHigh) <= 1;
    int top = oneRow ? UnitsToRows(item.y + unitsHigh / 2) : UnitsToRows(item.y);
    int height = oneRow ? 1 : UnitsToRows(item.y + unitsHigh) - top;
    int fullHeight = combo ? std::max(height, UnitsToRows(item.cy)) : height;
    return RECT{left, top, left + width, top + fullHeight};
}

RECT CloseBoxCells(const RECT& frame)
{
    return RECT{frame.right - 5, frame.top + 1, frame.right - 2, frame.top + 2};
}

int OuterWidth(int clientColumns)
{
    if (const PixelGeometry* pixels = CurrentPixelGeometry()) {
        return clientColumns + pixels->frameLeft + pixels->frameRight;
    }
    return clientColumns + 2;
}

int OuterHeight(int clientRows)
{
    if (const PixelGeometry* pixels = CurrentPixelGeometry()) {
        return clientRows + pixels->frameTop + pixels->frameBottom;
    }
    return clientRows + 3;
}

RECT ScreenRectLocked(const Window* window)
{
    if (window->parent == nullptr) {
        return window->rect;
    }
    RECT parent = ScreenRectLocked(window->parent);
    const PixelGeometry* pixels = CurrentPixelGeometry();
    int x = parent.left + (pixels != nullptr ? pixels->frameLeft : clientLeft);
    int y = parent.top + (pixels != nullptr ? pixels->frameTop : clientTop);
    RECT r = window->rect;
    if (window->kind == WindowKind::Combo && pixels == nullptr) {
        r.bottom = r.top + 1;  // the closed field; the list is drawn below it when open
    }
    return RECT{r.left + x, r.top + y, r.right + x, r.bottom + y};
}

LRESULT CopyTextOut(const std::string& text, WPARAM limit, LPARAM out)
{
    auto* buffer = reinterpret_cast<char*>(out);
    auto capacity = static_cast<std::size_t>(limit);
    if (buffer == nullptr || capacity == 0) {
        return 0;
    }
    std::size_t count = std::min(text.size(), capacity - 1);
    text.copy(buffer, count);
    buffer[count] = '\0';
    return static_cast<LRESULT>(count);
}

bool ClickFocusLocked(Window* control)
{
    Window* dialog = control->parent;
    if (!control->enabled || dialog == nullptr || !dialog->enabled) {
        return false;
    }
    SetDialogFocusLocked(dialog, control, FocusReason::Click);
    return true;
}

bool TextMessageLocked(Window* control, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_SETTEXT: {
        auto* text = reinterpret_cast<const char*>(lParam);
        control->text = text != nullptr ? text : "";
        *result = TRUE;
        return true;
    }
    case WM_GETTEXT:
        *result = CopyTextOut(control->text, wParam, lParam);
        return true;
    case WM_GETTEXTLENGTH:
        *result = static_cast<LRESULT>(control->text.size());
        return true;
    default:
        return false;
    }
}

std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
}

std::vector<std::string> WrapWords(const std::string& text, int width)
{
    // Lines are measured in cells of the shown text: each paragraph is made safe to show first.
    std::vector<std::string> lines;
    width = std::max(width, 1);
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!paragraph.empty() && paragraph.back() == '\r') {
            paragraph.pop_back();
        }
        paragraph = DisplayText(paragraph);
        std::string line;
        int lineCells = 0;
        std::size_t i = 0;
        while (i <= paragraph.size()) {
            std::size_t space = paragraph.find(' ', i);
            std::string word = paragraph.substr(i, space == std::string::npos ? std::string::npos : space - i);
            std::size_t next = space == std::string::npos ? paragraph.size() + 1 : space + 1;
            int wordCells = DisplayWidth(word);
            // A word longer than the line is cut where the line ends.
            while (wordCells > width) {
                if (!line.empty()) {
                    lines.push_back(line);
                    line.clear();
                }
                std::string piece = DisplayPrefix(word, width);
                if (piece.empty()) {
                    piece = DisplayPrefix(word, 2);  // a wide character on a line one cell wide
                }
                lines.push_back(piece);
                word.erase(0, piece.size());
                wordCells = DisplayWidth(word);
            }
            if (line.empty()) {
                line = word;
                lineCells = wordCells;
            } else if (lineCells + 1 + wordCells <= width) {
                line += ' ';
                line += word;
                lineCells += 1 + wordCells;
            } else {
                lines.push_back(line);
                line = word;
                lineCells = wordCells;
            }
            i = next;
        }
        lines.push_back(line);
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

std::string IpAddressText(const Window* address)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            text += '.';
        }
        text += std::to_string(std::min(AddressFieldValue(address->fields[i]), addressFieldMaximum));
    }
    return text;
}
