// Laying a dialog out for the terminal's screen: the model's layout where it fits, denser where not.
#include "backends/terminal/view.h"

#include <algorithm>

#include "platform/display_text.h"
#include "platform/layout.h"

namespace {

// What a client row or column holds: nothing, only the blank line inside a text, or something drawn.
enum Use : int { empty = 0, soft = 1, used = 2 };

// Drops cells from a line of cells until at most target remain: first the runs of empty cells are
// shortened to one cell, longest run first; then (when whole runs may go) the runs are dropped, those
// at the edges first, and then the soft cells, from the last. Returns which cells are kept.
std::vector<bool> Compact(const std::vector<int>& use, int target, bool wholeRuns)
{
    int count = static_cast<int>(use.size());
    std::vector<bool> keep(use.size(), true);
    int need = count - target;
    if (need <= 0) {
        return keep;
    }
    struct Run {
        int start;
        int length;  // cells still kept
    };
    std::vector<Run> runs;
    for (int i = 0; i < count;) {
        if (use[i] != empty) {
            ++i;
            continue;
        }
        int start = i;
        while (i < count && use[i] == empty) {
            ++i;
        }
        runs.push_back(Run{start, i - start});
    }
    auto dropFrom = [&](Run& run) {
        keep[static_cast<std::size_t>(run.start + run.length - 1)] = false;
        --run.length;
        --need;
    };
    while (need > 0) {
        auto longest =
            std::max_element(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.length < b.length; });
        if (longest == runs.end() || longest->length <= 1) {
            break;
        }
        dropFrom(*longest);
    }
    if (!wholeRuns) {
        return keep;
    }
    // Edge runs first, then the others from the last.
    std::vector<Run*> order;
    for (Run& run : runs) {
        if (run.start == 0 || run.start + run.length >= count) {
            order.push_back(&run);
        }
    }
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        if (std::find(order.begin(), order.end(), &*it) == order.end()) {
            order.push_back(&*it);
        }
    }
    for (Run* run : order) {
        while (need > 0 && run->length > 0) {
            dropFrom(*run);
        }
    }
    for (int i = count - 1; i >= 0 && need > 0; --i) {
        if (use[static_cast<std::size_t>(i)] == soft && keep[static_cast<std::size_t>(i)]) {
            keep[static_cast<std::size_t>(i)] = false;
            --need;
        }
    }
    return keep;
}

// Where each cell boundary (0 .. count) lands once the dropped cells are gone.
std::vector<int> Boundaries(const std::vector<bool>& keep)
{
    std::vector<int> at(keep.size() + 1, 0);
    for (std::size_t i = 0; i < keep.size(); ++i) {
        at[i + 1] = at[i] + (keep[i] ? 1 : 0);
    }
    return at;
}

int Clamp(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

bool IsText(const Window* control)
{
    bool textBox = control->kind == WindowKind::Edit && (control->style & ES_MULTILINE) != 0;
    bool label = control->kind == WindowKind::Static && control->icon == nullptr;
    return textBox || label;
}

bool Blank(const std::string& row)
{
    return row.find_first_not_of(' ') == std::string::npos;
}

// The caption in rows beside the close box: one row, or two when it is too long for one.
std::vector<std::string> CaptionRows(const std::string& caption, int inner, bool allowTwo)
{
    int room = std::max(inner - 5, 1);
    std::string shown = DisplayText(caption);
    if (DisplayWidth(shown) <= room || !allowTwo) {
        return {DisplayPrefix(shown, room)};
    }
    std::vector<std::string> lines = WrapWords(shown, room);
    std::string second;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        second += (i > 1 ? " " : "") + lines[i];
    }
    return {lines[0], DisplayPrefix(second, room)};
}

}  // namespace

DialogView LayOutDialogLocked(Window* dialog, int columns, int rows, ViewState& state)
{
    DialogView view;
    view.dialog = dialog;
    const RECT model = dialog->rect;
    int width = model.right - model.left;
    int height = model.bottom - model.top;
    std::vector<Window*> shown;
    for (Window* child : dialog->children) {
        if (child->visible) {
            shown.push_back(child);
        }
    }
    if (width <= columns && height <= rows) {
        // It fits: exactly as the model lays it out.
        view.frame = model;
        view.caption = CaptionRows(dialog->text, width - 2, false);
        view.client = RECT{model.left + clientLeft, model.top + clientTop, model.right - 1, model.bottom - 1};
        for (Window* child : shown) {
            view.controls.push_back(ControlView{child, ScreenRectLocked(child), {}, 0});
        }
        view.contentRows = height - 3;
        state.scroll = 0;
        state.focus = dialog->focus;
        return view;
    }
    view.dense = true;
    int clientColumns = std::max(width - 2, 1);
    int clientRows = std::max(height - 3, 1);
    auto clientRect = [&](const Window* child) {
        RECT r = child->rect;
        if (child->kind == WindowKind::Combo) {
            r.bottom = r.top + 1;  // the closed field; the open list reaches below it
        }
        return RECT{Clamp(r.left, 0, clientColumns), Clamp(r.top, 0, clientRows), Clamp(r.right, 0, clientColumns),
                    Clamp(r.bottom, 0, clientRows)};
    };

    // Columns: runs of empty ones shortened to one (a margin stays), then all of them scaled to the
    // screen; labels and text boxes wrap their words to their new width.
    int innerTarget = std::max(columns - 2, 1);
    std::vector<int> columnUse(static_cast<std::size_t>(clientColumns), empty);
    for (Window* child : shown) {
        RECT r = clientRect(child);
        for (int x = r.left; x < r.right; ++x) {
            columnUse[static_cast<std::size_t>(x)] = used;
        }
    }
    std::vector<int> columnAt = Boundaries(Compact(columnUse, innerTarget, false));
    int inner = columnAt.back();
    if (inner > innerTarget) {
        for (int& x : columnAt) {
            x = (2 * x * innerTarget + inner) / (2 * inner);  // rounded, so that a margin of one stays
        }
        inner = innerTarget;
    }
    inner = std::max(inner, 1);

    view.caption = CaptionRows(dialog->text, inner, true);
    int captionRows = static_cast<int>(view.caption.size());

    // Rows: what each control shows at its new width decides which rows are empty. A label or text
    // box whose words need more rows at the new width takes the free rows below it, and where there
    // are not enough, rows are inserted below it (everything further down moves down).
    struct Placed {
        Window* control;
        int left, right, top, bottom;  // client cells: columns laid out, rows of the model
        int first, last;               // a text's first and last row with something on it; -1: none
        std::vector<std::string> lines;
    };
    struct Insertion {
        int at;
        int count;
    };
    std::vector<int> covered(static_cast<std::size_t>(clientRows), 0);
    for (Window* child : shown) {
        RECT r = clientRect(child);
        for (int y = r.top; y < r.bottom; ++y) {
            ++covered[static_cast<std::size_t>(y)];
        }
    }
    std::vector<Placed> placed;
    std::vector<Insertion> insertions;
    for (Window* child : shown) {
        RECT r = clientRect(child);
        Placed p{child,
                 columnAt[static_cast<std::size_t>(r.left)],
                 columnAt[static_cast<std::size_t>(r.right)],
                 r.top,
                 r.bottom,
                 -1,
                 -1,
                 {}};
        if (p.right <= p.left && r.right > r.left) {
            p.right = std::min(p.left + 1, inner);
            p.left = p.right - 1;
        }
        if (IsText(child)) {
            p.lines = ControlRows(child, std::max(p.right - p.left, 1), clientRows + 64);
            for (int i = 0; i < static_cast<int>(p.lines.size()); ++i) {
                if (!Blank(p.lines[static_cast<std::size_t>(i)])) {
                    p.first = p.first < 0 ? i : p.first;
                    p.last = i;
                }
            }
            while (p.top + p.last >= p.bottom && p.bottom < clientRows &&
                   covered[static_cast<std::size_t>(p.bottom)] == 0) {
                ++covered[static_cast<std::size_t>(p.bottom)];
                ++p.bottom;
            }
            if (p.top + p.last >= p.bottom) {
                insertions.push_back(Insertion{p.bottom, p.top + p.last + 1 - p.bottom});
            }
        }
        placed.push_back(p);
    }
    int expandedRows = clientRows;
    for (const Insertion& insertion : insertions) {
        expandedRows += insertion.count;
    }
    auto shifted = [&](int row, bool isTop) {
        int moved = row;
        for (const Insertion& insertion : insertions) {
            moved += (isTop ? insertion.at <= row : insertion.at < row) ? insertion.count : 0;
        }
        return moved;
    };
    std::vector<int> rowUse(static_cast<std::size_t>(expandedRows), empty);
    for (Placed& p : placed) {
        int grown = p.top + p.last + 1 > p.bottom ? p.top + p.last + 1 - p.bottom : 0;
        p.top = shifted(p.top, true);
        p.bottom = shifted(p.bottom, false) + grown;
        if (!IsText(p.control)) {
            for (int y = p.top; y < p.bottom; ++y) {
                rowUse[static_cast<std::size_t>(y)] = used;
            }
            continue;
        }
        for (int i = std::max(p.first, 0); p.first >= 0 && i <= p.last && p.top + i < p.bottom; ++i) {
            int& use = rowUse[static_cast<std::size_t>(p.top + i)];
            use = std::max(
                use, Blank(p.lines[static_cast<std::size_t>(i)]) ? static_cast<int>(soft) : static_cast<int>(used));
        }
    }
    int rowTarget = std::max(rows - 2 - captionRows, 1);
    std::vector<bool> rowKept = Compact(rowUse, rowTarget, true);
    std::vector<int> rowAt = Boundaries(rowKept);
    view.contentRows = rowAt.back();
    int visible = view.contentRows;
    if (view.contentRows > rowTarget) {
        // Too tall even so: one row below for the notice, and the client area scrolls.
        view.whole = false;
        visible = std::max(rows - 3 - captionRows, 1);
    }

    // The frame, centred where the model's frame is centred (the model centres every dialog on the
    // screen, and a message box over its owner), and kept on the screen.
    int frameWidth = inner + 2;
    int frameHeight = visible + 2 + captionRows;
    int left = model.left + width / 2 - frameWidth / 2;
    int top = model.top + height / 2 - frameHeight / 2;
    left = Clamp(left, 0, std::max(columns - frameWidth, 0));
    top = Clamp(top, 0, std::max(rows - (view.whole ? 0 : 1) - frameHeight, 0));
    view.frame = RECT{left, top, left + frameWidth, top + frameHeight};
    view.client = RECT{left + 1, top + 1 + captionRows, left + 1 + inner, top + 1 + captionRows + visible};

    // The scroll: kept, unless the focus moved (or a key asked for it), then the focus comes into view.
    int maxScroll = std::max(view.contentRows - visible, 0);
    int scroll = Clamp(state.scroll, 0, maxScroll);
    const Window* focus = dialog->focus;
    if (focus != state.focus || state.follow || columns != state.columns || rows != state.rows) {
        for (const Placed& p : placed) {
            if (p.control == focus) {
                int focusTop = rowAt[static_cast<std::size_t>(p.top)];
                int focusBottom = std::max(rowAt[static_cast<std::size_t>(p.bottom)], focusTop + 1);
                if (focusTop < scroll) {
                    scroll = focusTop;
                } else if (focusBottom > scroll + visible) {
                    scroll = std::min(focusTop, focusBottom - visible);
                }
            }
        }
    }
    scroll = view.whole ? 0 : Clamp(scroll, 0, maxScroll);
    state.scroll = scroll;
    state.focus = focus;
    state.follow = false;
    state.columns = columns;
    state.rows = rows;
    view.scroll = scroll;

    for (const Placed& p : placed) {
        int y0 = view.client.top + rowAt[static_cast<std::size_t>(p.top)] - scroll;
        int y1 = view.client.top + rowAt[static_cast<std::size_t>(p.bottom)] - scroll;
        if (p.control->kind == WindowKind::Combo) {
            y1 = y0 + 1;  // the closed field; the open list is drawn below it
        }
        ControlView c{p.control, RECT{view.client.left + p.left, y0, view.client.left + p.right, y1}, {}, 0};
        if (IsText(p.control)) {
            // The text's own rows: a dropped blank line inside it is left out of what it draws.
            c.lines = p.bottom - p.top;
            c.keptLines.assign(rowKept.begin() + p.top, rowKept.begin() + p.bottom);
        }
        view.controls.push_back(c);
    }
    return view;
}

RECT ViewCells(const DialogView& view, const Window* control)
{
    for (const ControlView& c : view.controls) {
        if (c.control == control) {
            return c.cells;
        }
    }
    return RECT{0, 0, 0, 0};
}

RECT ViewCloseBox(const DialogView& view)
{
    return CloseBoxCells(view.frame);
}
