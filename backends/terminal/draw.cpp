// Drawing the window model with curses: frames, captions, controls, open lists, icons, the cursor.
#define NCURSES_WIDECHAR 1
#include <ncurses.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "backends/terminal/terminal.h"
#include "backends/terminal/view.h"
#include "platform/display_text.h"
#include "platform/layout.h"
#include "platform/window_model.h"

namespace {

enum Pair : short { bodyPair = 1, captionPair, idlePair, fieldPair, focusPair, iconPairs = 16 };

// Decided once by SetUpColours on the input thread, read by the drawing on that same thread.
bool colours = false;
bool unicode = false;
bool halfBlocks = false;

attr_t Body()
{
    return colours ? COLOR_PAIR(bodyPair) : A_NORMAL;
}

attr_t Field()
{
    return colours ? COLOR_PAIR(fieldPair) : A_UNDERLINE;
}

attr_t Focused()
{
    return colours ? COLOR_PAIR(focusPair) | A_BOLD : A_REVERSE;
}

RECT Intersect(const RECT& a, const RECT& b)
{
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

bool Inside(int x, int y, const RECT& clip)
{
    return x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
}

RECT Screen()
{
    return RECT{0, 0, COLS, LINES};
}

// One character cell (or two for a wide character) through curses' wide-character call.
void PutWide(int x, int y, const DisplayChar& c, attr_t attributes)
{
    wchar_t text[8] = {};
    text[0] = static_cast<wchar_t>(c.code);
    for (std::size_t i = 0; i < c.marks.size() && i < 4; ++i) {
        text[i + 1] = static_cast<wchar_t>(c.marks[i]);
    }
    cchar_t cell{};
    setcchar(&cell, text, attributes & ~A_COLOR, static_cast<short>(PAIR_NUMBER(attributes)), nullptr);
    mvadd_wch(y, x, &cell);
}

// Writes text from (x, y) rightwards, only into the cells inside the clip and the screen. The text
// goes through the display rule once more here, so that nothing drawn is ever a control character:
// each character takes its cells, a wide one cut by the clip leaves a blank, and a terminal without
// UTF-8 shows '?' for what it cannot show.
void Put(int x, int y, const std::string& text, attr_t attributes, const RECT& clip)
{
    RECT area = Intersect(clip, Screen());
    if (y < area.top || y >= area.bottom) {
        return;
    }
    int cx = x;
    for (const DisplayChar& c : DisplayChars(text)) {
        bool whole = Inside(cx, y, area) && Inside(cx + c.cells - 1, y, area);
        if (whole && c.code < 0x80) {
            mvaddch(y, cx, static_cast<chtype>(c.code) | attributes);
        } else if (whole && unicode) {
            PutWide(cx, y, c, attributes);
        } else {
            for (int i = 0; i < c.cells; ++i) {
                if (Inside(cx + i, y, area)) {
                    mvaddch(y, cx + i, static_cast<chtype>(whole ? '?' : ' ') | attributes);
                }
            }
        }
        cx += c.cells;
    }
}

// One cell of a frame: a box-drawing character where the terminal shows Unicode, else ASCII.
void PutLine(int x, int y, wchar_t wide, char ascii, attr_t attributes, const RECT& clip)
{
    if (!Inside(x, y, Intersect(clip, Screen()))) {
        return;
    }
    if (unicode) {
        wchar_t text[] = {wide, L'\0'};
        cchar_t cell{};
        setcchar(&cell, text, attributes, PAIR_NUMBER(attributes), nullptr);
        mvadd_wch(y, x, &cell);
    } else {
        mvaddch(y, x, static_cast<chtype>(ascii) | attributes);
    }
}

void Frame(const RECT& r, attr_t attributes)
{
    for (int y = r.top; y < r.bottom; ++y) {
        Put(r.left, y, std::string(static_cast<std::size_t>(std::max(0, static_cast<int>(r.right - r.left))), ' '),
            attributes, r);
    }
    for (int x = r.left + 1; x < r.right - 1; ++x) {
        PutLine(x, r.top, L'\u2500', '-', attributes, r);
        PutLine(x, r.bottom - 1, L'\u2500', '-', attributes, r);
    }
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        PutLine(r.left, y, L'\u2502', '|', attributes, r);
        PutLine(r.right - 1, y, L'\u2502', '|', attributes, r);
    }
    PutLine(r.left, r.top, L'\u250C', '+', attributes, r);
    PutLine(r.right - 1, r.top, L'\u2510', '+', attributes, r);
    PutLine(r.left, r.bottom - 1, L'\u2514', '+', attributes, r);
    PutLine(r.right - 1, r.bottom - 1, L'\u2518', '+', attributes, r);
}

// The icon scaled into its cells: two pixels a cell with upper half blocks where the terminal
// can show them, else a character for each cell that the picture covers.
void DrawIcon(const Window* label, const RECT& cells, const RECT& clip)
{
    const IconTemplate* icon = label->icon;
    if (icon == nullptr || icon->width <= 0 || icon->height <= 0) {
        return;
    }
    int width = cells.right - cells.left;
    int height = cells.bottom - cells.top;
    RECT area = Intersect(clip, Screen());
    for (int cy = 0; cy < height; ++cy) {
        for (int cx = 0; cx < width; ++cx) {
            int x = cells.left + cx;
            int y = cells.top + cy;
            if (!Inside(x, y, area)) {
                continue;
            }
            int top = 0;
            int bottom = 0;
            IconCell(icon, width, height, cx, cy, &top, &bottom);
            if (halfBlocks) {
                // Transparent pixels take the dialog's white.
                short pair = static_cast<short>(iconPairs + (top < 0 ? COLOR_WHITE : top) * 8 +
                                                (bottom < 0 ? COLOR_WHITE : bottom));
                cchar_t cell{};
                wchar_t block[] = {L'\u2580', L'\0'};
                setcchar(&cell, block, A_NORMAL, pair, nullptr);
                mvadd_wch(y, x, &cell);
            } else {
                bool covered = top >= 0 || bottom >= 0;
                mvaddch(y, x, static_cast<chtype>(covered ? '#' : ' ') | Body());
            }
        }
    }
}

// Read-only lines and text boxes have no caret: their focus shows as the highlight of their rows.
bool HasNoCaret(const Window* control)
{
    return control->kind == WindowKind::Edit && (control->style & (ES_READONLY | ES_MULTILINE)) != 0;
}

void DrawControl(const ControlView& view, bool focused, const RECT& clip)
{
    const Window* control = view.control;
    const RECT& cells = view.cells;
    if (control->kind == WindowKind::Static && control->icon != nullptr) {
        DrawIcon(control, cells, clip);
        return;
    }
    int width = cells.right - cells.left;
    int height = cells.bottom - cells.top;
    if (width <= 0 || height <= 0) {
        return;
    }
    std::vector<std::string> rows = ControlRows(control, width, view.keptLines.empty() ? height : view.lines);
    if (!view.keptLines.empty()) {
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < rows.size() && i < view.keptLines.size(); ++i) {
            if (view.keptLines[i]) {
                kept.push_back(rows[i]);
            }
        }
        rows = kept;
    }
    attr_t attributes = Body();
    switch (control->kind) {
    case WindowKind::Button:
        attributes = focused ? Focused() : Body();
        break;
    case WindowKind::Edit:
        if ((control->style & WS_BORDER) != 0) {
            attributes = focused && (control->allSelected || HasNoCaret(control)) ? Focused() : Field();
        } else if (focused && HasNoCaret(control)) {
            attributes = Focused();
        }
        attributes |= focused ? A_BOLD : A_NORMAL;
        break;
    case WindowKind::Combo:
        attributes = focused ? Focused() : Field();
        break;
    case WindowKind::IpAddress:
        attributes = Field() | (focused ? A_BOLD : A_NORMAL);
        break;
    default:
        break;
    }
    if (!control->enabled) {
        attributes |= A_DIM;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        int y = cells.top + static_cast<int>(i);
        if (control->kind == WindowKind::Progress) {
            for (std::size_t j = 0; j < rows[i].size(); ++j) {
                attr_t cell = rows[i][j] == '#' ? (colours ? COLOR_PAIR(captionPair) : A_REVERSE) : Field();
                Put(cells.left + static_cast<int>(j), y, " ", cell, clip);
            }
        } else {
            Put(cells.left, y, rows[i], attributes, clip);
        }
    }
}

void DrawOpenList(const Window* combo, const RECT& field)
{
    int highlight = 0;
    std::vector<std::string> rows = DroppedListRows(combo, field.right - field.left, &highlight);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        attr_t attributes = static_cast<int>(i) == highlight ? Focused() : Field() | A_REVERSE;
        Put(field.left, field.bottom + static_cast<int>(i), rows[i], attributes, Screen());
    }
}

void DrawWindow(const DialogView& view, bool active)
{
    const Window* window = view.dialog;
    const RECT& r = view.frame;
    Frame(r, Body() | (active ? A_BOLD : A_NORMAL));
    // The caption rows: the caption on the left, the close box on the right of the first.
    int inner = r.right - r.left - 2;
    if (inner > 0) {
        attr_t bar = colours ? COLOR_PAIR(active ? captionPair : idlePair) : (active ? A_REVERSE : A_REVERSE | A_DIM);
        for (std::size_t i = 0; i < view.caption.size(); ++i) {
            std::string row = " " + view.caption[i];
            row += std::string(static_cast<std::size_t>(std::max(0, inner - DisplayWidth(row))), ' ');
            Put(r.left + 1, r.top + 1 + static_cast<int>(i), row, bar | A_BOLD, r);
        }
        RECT box = ViewCloseBox(view);
        if (inner >= 4) {
            Put(box.left, box.top, "[x]", bar | A_BOLD, r);
        }
    }
    // Draw the last control first, so that the first in template order, the top of the z-order,
    // ends up over any control it overlaps.
    for (auto it = view.controls.rbegin(); it != view.controls.rend(); ++it) {
        DrawControl(*it, active && window->focus == it->control, view.client);
    }
    for (const ControlView& c : view.controls) {
        if (c.control->kind == WindowKind::Combo && c.control->dropped &&
            Inside(c.cells.left, c.cells.top, view.client)) {
            DrawOpenList(c.control, c.cells);
        }
    }
}

// The views of the last drawing, bottom first, and each dialog's scroll between drawings. Used by
// the input thread alone: it draws and it takes the clicks.
std::vector<DialogView> shownViews;
std::map<const Window*, ViewState> viewStates;

constexpr const char* smallNotice = " Enlarge the terminal to 80 x 24 to see it all; Tab scrolls ";

}  // namespace

void SetUpColours()
{
    const char* codeset = std::setlocale(LC_CTYPE, nullptr);
    unicode =
        codeset != nullptr && (std::strstr(codeset, "UTF-8") != nullptr || std::strstr(codeset, "utf8") != nullptr);
    if (!has_colors() || start_color() != OK) {
        return;
    }
    use_default_colors();
    colours = true;
    init_pair(bodyPair, COLOR_BLACK, COLOR_WHITE);
    init_pair(captionPair, COLOR_WHITE, COLOR_BLUE);
    init_pair(idlePair, COLOR_WHITE, COLOR_BLACK);
    init_pair(fieldPair, COLOR_BLACK, COLOR_CYAN);
    init_pair(focusPair, COLOR_WHITE, COLOR_BLUE);
    if (unicode && COLOR_PAIRS >= iconPairs + 64) {
        halfBlocks = true;
        for (short top = 0; top < 8; ++top) {
            for (short bottom = 0; bottom < 8; ++bottom) {
                init_pair(static_cast<short>(iconPairs + top * 8 + bottom), top, bottom);
            }
        }
    }
}

void DrawScreen()
{
    erase();
    ModelGuard lock(ModelLock());
    Window* active = ActiveWindowLocked();
    shownViews.clear();
    for (auto it = viewStates.begin(); it != viewStates.end();) {
        it = it->first->alive ? std::next(it) : viewStates.erase(it);
    }
    bool cut = false;
    for (Window* window : TopLevels()) {
        if (window->visible) {
            shownViews.push_back(LayOutDialogLocked(window, COLS, LINES, viewStates[window]));
            DrawWindow(shownViews.back(), window == active);
            cut = cut || !shownViews.back().whole;
        }
    }
    if (cut) {
        std::string notice = smallNotice;
        notice += std::string(static_cast<std::size_t>(std::max(0, COLS - DisplayWidth(notice))), ' ');
        Put(0, LINES - 1, notice, A_REVERSE | A_BOLD, Screen());
    }
    // The cursor stands on the focus of the active window: at the caret of a field, else at the
    // start of the focused control, so that every tab stop shows where the focus is.
    int x = 0;
    int y = 0;
    bool caret = false;
    const DialogView* view = ShownView(active);
    if (view != nullptr && active->focus != nullptr && active->focus->visible) {
        RECT cells = ViewCells(*view, active->focus);
        if (!CaretCell(active->focus, cells.right - cells.left, &x, &y)) {
            x = active->focus->kind == WindowKind::Button ? 1 : 0;
            y = 0;
        }
        x += cells.left;
        y += cells.top;
        caret = cells.right > cells.left && Inside(x, y, Intersect(view->client, Screen()));
    }
    curs_set(caret ? 1 : 0);
    if (caret) {
        move(y, x);
    }
    refresh();
}

const DialogView* ShownView(const Window* window)
{
    for (const DialogView& view : shownViews) {
        if (view.dialog == window) {
            return &view;
        }
    }
    return nullptr;
}

void ScrollView(const Window* window, int rows)
{
    ModelGuard lock(ModelLock());
    auto it = viewStates.find(window);
    if (it != viewStates.end()) {
        it->second.scroll = std::max(it->second.scroll + rows, 0);
        it->second.follow = false;
    }
}

void FollowFocus(const Window* window)
{
    ModelGuard lock(ModelLock());
    auto it = viewStates.find(window);
    if (it != viewStates.end()) {
        it->second.follow = true;
    }
}
