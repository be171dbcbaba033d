// The rows of characters that each control shows: labels wrapped, fields scrolled, passwords masked.
#include "platform/layout.h"

#include <algorithm>

#include "platform/display_text.h"

namespace {

int Width(const Window* control)
{
    return std::max(1, static_cast<int>(control->rect.right - control->rect.left));
}

int Height(const Window* control)
{
    return std::max(1, static_cast<int>(control->rect.bottom - control->rect.top));
}

// Fits text into width cells, aligned left, right or centred; longer text is cut. The text is made
// safe to show first: the result is valid UTF-8 without control characters, exactly width cells.
std::string Align(const std::string& text, int width, int alignment)
{
    std::string cut = DisplayPrefix(text, width);
    int space = width - DisplayWidth(cut);
    int left = alignment == SS_CENTER ? space / 2 : alignment == SS_RIGHT ? space : 0;
    return std::string(static_cast<std::size_t>(left), ' ') + cut +
           std::string(static_cast<std::size_t>(space - left), ' ');
}

std::vector<std::string> Fill(std::vector<std::string> rows, int width, int height)
{
    rows.resize(static_cast<std::size_t>(height));
    for (std::string& row : rows) {
        row = Align(row, width, SS_LEFT);
    }
    return rows;
}

std::string EditShown(const Window* edit)
{
    return (edit->style & ES_PASSWORD) != 0 ? std::string(edit->text.size(), '*') : edit->text;
}

std::vector<std::string> EditRows(const Window* edit, int width, int height)
{
    if ((edit->style & ES_MULTILINE) != 0) {
        // Text boxes break lines only at CR LF; a longer line is cut at the box's edge. Where the
        // terminal shows the box narrower than its model (a small screen), a line breaks at blanks.
        bool narrower = width < Width(edit);
        std::vector<std::string> rows;
        for (const std::string& line : SplitCrLf(edit->text)) {
            std::string shown = DisplayText(line);
            if (!narrower) {
                rows.push_back(shown);
                continue;
            }
            for (const std::string& piece : WrapWords(shown, width)) {
                rows.push_back(piece);
            }
        }
        return Fill(rows, width, height);
    }
    std::string shown = EditShown(edit);
    if ((edit->style & ES_CENTER) != 0 && DisplayWidth(shown) <= width) {
        return Fill({Align(shown, width, SS_CENTER)}, width, height);
    }
    std::size_t scroll = std::min(edit->scroll, shown.size());
    return Fill({shown.substr(scroll)}, width, height);
}

std::vector<std::string> StaticRows(const Window* label, int width, int height)
{
    int alignment = static_cast<int>(label->style & 0x3);
    std::vector<std::string> rows;
    for (const std::string& line : WrapWords(WithoutMnemonics(label->text), width)) {
        rows.push_back(Align(line, width, alignment));
    }
    return Fill(rows, width, height);
}

std::string ButtonRow(const Window* button, int width)
{
    bool isDefault = CurrentDefaultButton(button->parent) == button;
    std::string inner = Align(WithoutMnemonics(button->text), std::max(width - 2, 0), SS_CENTER);
    return Align((isDefault ? "<" : "[") + inner + (isDefault ? ">" : "]"), width, SS_LEFT);
}

std::string ComboRow(const Window* combo, int width)
{
    std::string selected = combo->selection == CB_ERR ? "" : combo->items[static_cast<std::size_t>(combo->selection)];
    if (width < 4) {
        return Align(selected, width, SS_LEFT);
    }
    return Align(selected, width - 3, SS_LEFT) + (combo->dropped ? "[^]" : "[v]");
}

// Four fields side by side, a dot after each but the last; the digits right-aligned in each.
std::string IpAddressRow(const Window* address, int width)
{
    std::string row;
    for (int i = 0; i < 4; ++i) {
        int start = i * width / 4;
        int end = (i + 1) * width / 4;
        int cells = end - start - (i < 3 ? 1 : 0);
        row += Align(address->fields[i], std::max(cells, 0), SS_RIGHT);
        if (i < 3) {
            row += '.';
        }
    }
    return Align(row, width, SS_LEFT);
}

std::string ProgressRow(const Window* bar, int width)
{
    int span = bar->high - bar->low;
    int filled = span <= 0 ? 0 : static_cast<int>(static_cast<long long>(bar->position - bar->low) * width / span);
    filled = std::clamp(filled, 0, width);
    return std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), ' ');
}

}  // namespace

std::string WithoutMnemonics(const std::string& text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
        }
        plain += text[i];
    }
    return plain;
}

const Window* CurrentDefaultButton(const Window* dialog)
{
    if (dialog == nullptr) {
        return nullptr;
    }
    if (dialog->focus != nullptr && dialog->focus->kind == WindowKind::Button) {
        return dialog->focus;
    }
    for (const Window* child : dialog->children) {
        if (child->kind == WindowKind::Button && (child->style & 0xF) == BS_DEFPUSHBUTTON) {
            return child;
        }
    }
    return nullptr;
}

std::vector<std::string> ControlRows(const Window* control)
{
    return ControlRows(control, Width(control), Height(control));
}

std::vector<std::string> ControlRows(const Window* control, int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    switch (control->kind) {
    case WindowKind::Button:
        return Fill({ButtonRow(control, width)}, width, height);
    case WindowKind::Edit:
        return EditRows(control, width, height);
    case WindowKind::Static:
        return StaticRows(control, width, height);
    case WindowKind::Combo:
        return {ComboRow(control, width)};
    case WindowKind::IpAddress:
        return Fill({IpAddressRow(control, width)}, width, height);
    case WindowKind::Progress:
        return Fill({ProgressRow(control, width)}, width, 1);
    case WindowKind::Dialog:
        break;
    }
    return {};
}

std::vector<std::string> DroppedListRows(const Window* combo, int* highlightRow)
{
    return DroppedListRows(combo, Width(combo), highlightRow);
}

std::vector<std::string> DroppedListRows(const Window* combo, int width, int* highlightRow)
{
    int visible = std::max(1, Height(combo) - 1);
    int count = static_cast<int>(combo->items.size());
    // The list scrolls so that the highlighted item is always shown.
    int first = std::clamp(combo->highlight - visible + 1, 0, std::max(count - visible, 0));
    std::vector<std::string> rows;
    for (int i = first; i < count && i < first + visible; ++i) {
        rows.push_back(Align(combo->items[static_cast<std::size_t>(i)], width, SS_LEFT));
    }
    if (highlightRow != nullptr) {
        *highlightRow = combo->highlight - first;
    }
    return rows;
}

namespace {

int IconPixel(const IconTemplate* icon, int px, int py)
{
    int bit = py * icon->width + px;
    if ((icon->mask[bit / 8] >> (7 - bit % 8) & 1) != 0) {
        return -1;
    }
    BYTE pair = icon->pixels[py * (icon->width / 2) + px / 2];
    int index = px % 2 == 0 ? pair >> 4 : pair & 0xF;
    DWORD rgb = icon->palette[index];
    int red = ((rgb >> 16) & 0xFF) > 0x60 ? 1 : 0;
    int green = ((rgb >> 8) & 0xFF) > 0x60 ? 2 : 0;
    int blue = (rgb & 0xFF) > 0x60 ? 4 : 0;
    return red | green | blue;
}

}  // namespace

void IconCell(const IconTemplate* icon, int columns, int rows, int x, int y, int* upper, int* lower)
{
    int px = x * icon->width / columns;
    *upper = IconPixel(icon, px, (2 * y) * icon->height / (2 * rows));
    *lower = IconPixel(icon, px, (2 * y + 1) * icon->height / (2 * rows));
}

bool CaretCell(const Window* control, int* x, int* y)
{
    return CaretCell(control, Width(control), x, y);
}

bool CaretCell(const Window* control, int width, int* x, int* y)
{
    *y = 0;
    width = std::max(width, 1);
    if (control->kind == WindowKind::Edit) {
        if ((control->style & (ES_READONLY | ES_MULTILINE)) != 0) {
            return false;
        }
        std::size_t scroll = std::min(control->scroll, control->caret);
        std::string before = EditShown(control).substr(scroll, control->caret - scroll);
        *x = std::min(DisplayWidth(before), width - 1);
        return true;
    }
    if (control->kind == WindowKind::IpAddress) {
        int end = (control->field + 1) * width / 4 - (control->field < 3 ? 1 : 0);
        *x = std::max(end - 1, 0);
        return true;
    }
    return false;
}
