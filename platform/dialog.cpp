// The dialog manager: dialogs from templates, the modal loop with its keyboard handling, dialog items.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/backend.h"
#include "platform/dialog_manager.h"
#include "platform/system.h"

namespace {

bool SameClass(const char* a, const char* b)
{
    return a != nullptr && stricmp(a, b) == 0;
}

WindowKind KindOfClass(const char* className)
{
    if (SameClass(className, "BUTTON")) {
        return WindowKind::Button;
    }
    if (SameClass(className, "EDIT")) {
        return WindowKind::Edit;
    }
    if (SameClass(className, "COMBOBOX")) {
        return WindowKind::Combo;
    }
    if (SameClass(className, WC_IPADDRESSA)) {
        return WindowKind::IpAddress;
    }
    if (SameClass(className, PROGRESS_CLASSA)) {
        return WindowKind::Progress;
    }
    return WindowKind::Static;
}

// A template name: an integer id, or "#139". -1 when it names nothing we can serve.
int TemplateNumber(LPCSTR name)
{
    if (name == nullptr) {
        return -1;
    }
    if (IS_INTRESOURCE(name)) {
        return LOWORD(reinterpret_cast<std::uintptr_t>(name));
    }
    if (name[0] != '#' || name[1] == '\0' || std::strlen(name) > 6) {
        return -1;
    }
    int value = 0;
    for (const char* c = name + 1; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return -1;
        }
        value = value * 10 + (*c - '0');
    }
    return value <= 0xFFFF ? value : -1;
}

bool IsTabStop(const Window* control)
{
    return (control->style & WS_TABSTOP) != 0 && control->visible && control->enabled;
}

bool IsPushButton(const Window* control)
{
    return control != nullptr && control->kind == WindowKind::Button;
}

Window* FirstTabStopLocked(Window* dialog)
{
    for (Window* child : dialog->children) {
        if (IsTabStop(child)) {
            return child;
        }
    }
    return nullptr;
}

// The next (or previous) tab stop after the focus, in template order, wrapping around.
Window* NextTabStopLocked(Window* dialog, bool backwards)
{
    auto& children = dialog->children;
    int count = static_cast<int>(children.size());
    if (count == 0) {
        return nullptr;
    }
    auto it = std::find(children.begin(), children.end(), dialog->focus);
    int start = it == children.end() ? (backwards ? 0 : count - 1) : static_cast<int>(it - children.begin());
    for (int step = 1; step <= count; ++step) {
        int index = ((start + (backwards ? -step : step)) % count + count) % count;
        if (IsTabStop(children[index])) {
            return children[index];
        }
    }
    return nullptr;
}

Window* DefaultButtonLocked(Window* dialog)
{
    for (Window* child : dialog->children) {
        if (child->kind == WindowKind::Button && (child->style & 0xF) == BS_DEFPUSHBUTTON) {
            return child;
        }
    }
    return nullptr;
}

Window* ChildByIdLocked(Window* dialog, int id)
{
    for (Window* child : dialog->children) {
        if (static_cast<WORD>(child->id) == static_cast<WORD>(id)) {
            return child;
        }
    }
    return nullptr;
}

// A button pressed from the keyboard: WM_COMMAND to the dialog, as a click would send.
void PressCommand(Window* dialog, int id, Window* button)
{
    CallDialog(dialog, WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(button));
}

// Tab, Shift-Tab, Enter, Space and Esc in a modal dialog. True when the key was the dialog's.
bool DialogKeyboard(Window* dialog, const MSG& message)
{
    ModelGuard lock(ModelLock());
    if (!dialog->alive) {
        return false;
    }
    Window* focus = dialog->focus;
    bool focusEnabled = focus != nullptr && focus->enabled;
    if (message.message == WM_CHAR && message.wParam == ' ' && IsPushButton(focus)) {
        lock.unlock();
        if (focusEnabled) {
            PressCommand(dialog, focus->id, focus);
        }
        return true;
    }
    if (message.message != WM_KEYDOWN) {
        return false;
    }
    bool listOpen = focus != nullptr && focus->kind == WindowKind::Combo && focus->dropped;
    switch (message.wParam) {
    case VK_TAB: {
        Window* next = NextTabStopLocked(dialog, (message.lParam & keyShift) != 0);
        if (next != nullptr) {
            SetDialogFocusLocked(dialog, next, FocusReason::Tab);
        }
        // The focus shows on the screen: a push button that takes it becomes the default one.
        lock.unlock();
        ModelChanged();
        return true;
    }
    case VK_RETURN: {
        if (listOpen) {
            return false;
        }
        Window* button = IsPushButton(focus) ? focus : DefaultButtonLocked(dialog);
        int id = button != nullptr ? button->id : IDOK;
        bool enabled = button == nullptr || button->enabled;
        lock.unlock();
        if (enabled) {
            PressCommand(dialog, id, button);
        }
        return true;
    }
    case VK_SPACE:
        if (!IsPushButton(focus)) {
            return false;
        }
        lock.unlock();
        if (focusEnabled) {
            PressCommand(dialog, focus->id, focus);
        }
        return true;
    case VK_ESCAPE: {
        if (listOpen) {
            return false;
        }
        Window* cancel = ChildByIdLocked(dialog, IDCANCEL);
        bool enabled = cancel == nullptr || cancel->enabled;
        lock.unlock();
        if (enabled) {
            PressCommand(dialog, IDCANCEL, cancel);
        }
        return true;
    }
    default:
        return false;
    }
}

void DestroyLocked(Window* window)
{
    for (Window* child : window->children) {
        DestroyLocked(child);
    }
    DropMessagesLocked(window);
    ForgetWindowLocked(window);
}

}  // namespace

Window* NewDialogLocked(const std::string& caption, DWORD style, int clientColumns, int clientRows, DLGPROC procedure,
                        Window* owner)
{
    auto* dialog = new Window;
    dialog->kind = WindowKind::Dialog;
    dialog->serial = NextSerialLocked();
    dialog->className = "#32770";
    dialog->text = caption;
    dialog->style = style & ~WS_VISIBLE;
    dialog->enabled = (style & WS_DISABLED) == 0;
    dialog->rect = RECT{0, 0, OuterWidth(clientColumns), OuterHeight(clientRows)};
    dialog->queue = CurrentQueueLocked();
    dialog->procedure = procedure;
    dialog->owner = owner;
    RegisterWindowLocked(dialog);
    return dialog;
}

Window* AddControlLocked(Window* dialog, WindowKind kind, const std::string& className, int id, const std::string& text,
                         DWORD style, RECT cells)
{
    auto* control = new Window;
    control->kind = kind;
    control->serial = NextSerialLocked();
    control->parent = dialog;
    control->className = className;
    control->id = id;
    control->style = style;
    control->rect = cells;
    control->visible = (style & WS_VISIBLE) != 0;
    control->enabled = (style & WS_DISABLED) == 0;
    control->queue = dialog->queue;
    switch (kind) {
    case WindowKind::Static:
        if ((style & 0xF) == SS_ICON && text.size() > 1 && text[0] == '#') {
            control->icon = FindIconTemplate(static_cast<WORD>(std::atoi(text.c_str() + 1)));
        } else {
            control->text = text;
        }
        break;
    case WindowKind::Button:
    case WindowKind::Edit:
        control->text = text;
        break;
    default:
        // Combo boxes, IP address controls and progress bars do not show their template text.
        break;
    }
    dialog->children.push_back(control);
    RegisterWindowLocked(control);
    return control;
}

void InitDialog(Window* dialog, LPARAM initParam)
{
    Window* first = nullptr;
    {
        ModelGuard lock(ModelLock());
        first = FirstTabStopLocked(dialog);
    }
    LRESULT result = CallDialog(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam);
    ModelGuard lock(ModelLock());
    if (result != FALSE && dialog->alive) {
        Window* target = FirstTabStopLocked(dialog);
        if (target != nullptr) {
            SetDialogFocusLocked(dialog, target, FocusReason::Tab);
        }
    }
}

LRESULT CallDialog(Window* dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    DLGPROC procedure = nullptr;
    {
        ModelGuard lock(ModelLock());
        if (!dialog->alive) {
            return 0;
        }
        procedure = dialog->procedure;
    }
    if (procedure != nullptr) {
        INT_PTR handled = procedure(dialog, message, wParam, lParam);
        if (message == WM_INITDIALOG || handled != FALSE) {
            return handled;
        }
    }
    switch (message) {
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            return CallDialog(dialog, WM_CLOSE, 0, 0);
        }
        return 0;
    case WM_CLOSE: {
        // The close box means Cancel, unless the dialog's Cancel button is disabled.
        Window* cancel = nullptr;
        {
            ModelGuard lock(ModelLock());
            cancel = ChildByIdLocked(dialog, IDCANCEL);
            if (cancel != nullptr && !cancel->enabled) {
                return 0;
            }
        }
        return CallDialog(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), reinterpret_cast<LPARAM>(cancel));
    }
    case WM_SETTEXT: {
        ModelGuard lock(ModelLock());
        auto* text = reinterpret_cast<const char*>(lParam);
        dialog->text = text != nullptr ? text : "";
        lock.unlock();
        ModelChanged();
        return TRUE;
    }
    case WM_GETTEXT: {
        ModelGuard lock(ModelLock());
        return CopyTextOut(dialog->text, wParam, lParam);
    }
    case WM_GETTEXTLENGTH: {
        ModelGuard lock(ModelLock());
        return static_cast<LRESULT>(dialog->text.size());
    }
    default:
        return 0;
    }
}

INT_PTR RunModalLoop(Window* dialog)
{
    for (;;) {
        {
            ModelGuard lock(ModelLock());
            if (!dialog->alive || dialog->ended) {
                break;
            }
        }
        MSG message{};
        if (GetMessageA(&message, nullptr, 0, 0) <= 0) {
            continue;
        }
        message = RouteInput(message);
        bool ours = false;
        {
            ModelGuard lock(ModelLock());
            Window* target = LiveWindowLocked(message.hwnd);
            ours = target != nullptr && IsSelfOrDescendant(target, dialog);
        }
        if (ours && DialogKeyboard(dialog, message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    INT_PTR result = 0;
    bool alive = false;
    {
        ModelGuard lock(ModelLock());
        result = dialog->result;
        alive = dialog->alive;
    }
    if (alive) {
        DestroyWindow(dialog);
    }
    return result;
}

void ShowTopLevelLocked(Window* window)
{
    window->visible = true;
    RaiseLocked(window);
    NotifyTopLevelLocked(window, TopLevelChange::shown);
}

void RequireUser(const std::string& caption)
{
    if (CurrentBackend().Interactive()) {
        return;
    }
    std::fprintf(stderr, "teloq-upgrade: cannot show the dialog \"%s\" without a terminal; ending.\n", caption.c_str());
    ExitProcess(0);
}

namespace {

// Builds a dialog from its template: the frame, then the controls in template order. Hidden.
Window* BuildDialog(LPCSTR templateName, HWND owner, DLGPROC procedure)
{
    int number = TemplateNumber(templateName);
    const DialogTemplate* dialogTemplate = number < 0 ? nullptr : FindDialogTemplate(static_cast<WORD>(number));
    if (dialogTemplate == nullptr) {
        return nullptr;
    }
    ModelGuard lock(ModelLock());
    Window* ownerWindow = LiveWindowLocked(owner);
    Window* dialog = NewDialogLocked(dialogTemplate->caption != nullptr ? dialogTemplate->caption : "",
                                     dialogTemplate->style, std::max(1, UnitsToColumns(dialogTemplate->cx)),
                                     std::max(1, UnitsToRows(dialogTemplate->cy)), procedure, TopLevelOf(ownerWindow));
    dialog->templateId = dialogTemplate->id;
    int x = UnitsToColumns(dialogTemplate->x);
    int y = UnitsToRows(dialogTemplate->y);
    dialog->rect = RECT{x, y, x + dialog->rect.right, y + dialog->rect.bottom};
    for (int i = 0; i < dialogTemplate->itemCount; ++i) {
        const DialogItemTemplate& item = dialogTemplate->items[i];
        AddControlLocked(dialog, KindOfClass(item.className), item.className != nullptr ? item.className : "", item.id,
                         item.text != nullptr ? item.text : "", item.style, ControlCells(item));
    }
    return dialog;
}

}  // namespace

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC procedure, LPARAM initParam)
{
    Window* dialog = BuildDialog(templateName, owner, procedure);
    if (dialog == nullptr) {
        return -1;
    }
    // A modal dialog disables its owner while it runs.
    Window* disabledOwner = nullptr;
    {
        ModelGuard lock(ModelLock());
        if (dialog->owner != nullptr && dialog->owner->enabled) {
            dialog->owner->enabled = false;
            disabledOwner = dialog->owner;
        }
    }
    InitDialog(dialog, initParam);
    bool show = false;
    std::string caption;
    {
        ModelGuard lock(ModelLock());
        show = dialog->alive && !dialog->ended;
        caption = dialog->text;
    }
    if (show) {
        RequireUser(caption);
        {
            ModelGuard lock(ModelLock());
            ShowTopLevelLocked(dialog);
        }
        ModelChanged();
    }
    INT_PTR result = RunModalLoop(dialog);
    if (disabledOwner != nullptr) {
        ModelGuard lock(ModelLock());
        if (disabledOwner->alive) {
            disabledOwner->enabled = true;
            RaiseLocked(disabledOwner);
        }
    }
    ModelChanged();
    return result;
}

HWND CreateDialogParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC procedure, LPARAM initParam)
{
    Window* dialog = BuildDialog(templateName, owner, procedure);
    if (dialog == nullptr) {
        return nullptr;
    }
    InitDialog(dialog, initParam);
    DWORD style = 0;
    {
        ModelGuard lock(ModelLock());
        if (!dialog->alive) {
            return nullptr;
        }
        const DialogTemplate* dialogTemplate = FindDialogTemplate(static_cast<WORD>(dialog->templateId));
        style = dialogTemplate != nullptr ? dialogTemplate->style : 0;
    }
    if ((style & WS_VISIBLE) != 0) {
        ShowWindow(dialog, SW_SHOWNORMAL);
    }
    ModelChanged();
    return dialog;
}

BOOL EndDialog(HWND handle, INT_PTR result)
{
    {
        ModelGuard lock(ModelLock());
        Window* dialog = LiveWindowLocked(handle);
        if (dialog == nullptr || dialog->kind != WindowKind::Dialog) {
            return FALSE;
        }
        dialog->ended = true;
        dialog->result = result;
        dialog->visible = false;
        // Wakes the modal loop when another thread ends the dialog.
        PostLocked(dialog, WM_NULL, 0, 0);
    }
    ModelChanged();
    return TRUE;
}

BOOL DestroyWindow(HWND handle)
{
    Window* window = nullptr;
    {
        ModelGuard lock(ModelLock());
        window = LiveWindowLocked(handle);
        // Only the owner thread may destroy a window.
        if (window == nullptr || !OwnedByCurrentThread(window)) {
            return FALSE;
        }
    }
    CallWindow(window, WM_DESTROY, 0, 0);
    {
        ModelGuard lock(ModelLock());
        if (!window->alive) {
            return TRUE;
        }
        window->visible = false;
        if (window->parent != nullptr) {
            auto& siblings = window->parent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
            if (window->parent->focus == window) {
                window->parent->focus = nullptr;
            }
        }
        DestroyLocked(window);
    }
    ModelChanged();
    return TRUE;
}

BOOL ShowWindow(HWND handle, int command)
{
    std::string caption;
    bool needsUser = false;
    {
        ModelGuard lock(ModelLock());
        Window* window = LiveWindowLocked(handle);
        if (window == nullptr) {
            return FALSE;
        }
        needsUser = command != SW_HIDE && window->parent == nullptr && !window->isMessageBox && !window->visible;
        caption = window->text;
    }
    if (needsUser) {
        RequireUser(caption);
    }
    BOOL wasVisible = FALSE;
    {
        ModelGuard lock(ModelLock());
        Window* window = LiveWindowLocked(handle);
        if (window == nullptr) {
            return FALSE;
        }
        wasVisible = window->visible ? TRUE : FALSE;
        if (command == SW_HIDE) {
            window->visible = false;
        } else if (window->parent == nullptr) {
            ShowTopLevelLocked(window);
        } else {
            window->visible = true;
        }
    }
    ModelChanged();
    return wasVisible;
}

BOOL IsWindow(HWND handle)
{
    ModelGuard lock(ModelLock());
    return LiveWindowLocked(handle) != nullptr ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND handle)
{
    ModelGuard lock(ModelLock());
    for (Window* window = LiveWindowLocked(handle); window != nullptr; window = window->parent) {
        if (!window->visible) {
            return FALSE;
        }
        if (window->parent == nullptr) {
            return TRUE;
        }
    }
    return FALSE;
}

BOOL IsWindowEnabled(HWND handle)
{
    ModelGuard lock(ModelLock());
    Window* window = LiveWindowLocked(handle);
    return window != nullptr && window->enabled ? TRUE : FALSE;
}

BOOL EnableWindow(HWND handle, BOOL enable)
{
    BOOL wasDisabled = FALSE;
    {
        ModelGuard lock(ModelLock());
        Window* window = LiveWindowLocked(handle);
        if (window == nullptr) {
            return FALSE;
        }
        wasDisabled = window->enabled ? FALSE : TRUE;
        window->enabled = enable != FALSE;
        if (!window->enabled && window->kind == WindowKind::Combo) {
            window->dropped = false;
        }
    }
    ModelChanged();
    return wasDisabled;
}

HWND GetDlgItem(HWND dialog, int id)
{
    ModelGuard lock(ModelLock());
    Window* window = LiveWindowLocked(dialog);
    return window == nullptr ? nullptr : ChildByIdLocked(window, id);
}

int GetDlgCtrlID(HWND control)
{
    ModelGuard lock(ModelLock());
    Window* window = LiveWindowLocked(control);
    return window == nullptr || window->parent == nullptr ? 0 : static_cast<WORD>(window->id);
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) {
        return FALSE;
    }
    return SendMessageA(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR out, int limit)
{
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) {
        if (out != nullptr && limit > 0) {
            out[0] = '\0';
        }
        return 0;
    }
    if (limit <= 0) {
        return 0;
    }
    return static_cast<UINT>(SendMessageA(item, WM_GETTEXT, static_cast<WPARAM>(limit), reinterpret_cast<LPARAM>(out)));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND item = GetDlgItem(dialog, id);
    return item == nullptr ? 0 : SendMessageA(item, message, wParam, lParam);
}

HWND SetFocus(HWND handle)
{
    HWND previous = GetFocus();
    {
        ModelGuard lock(ModelLock());
        Window* window = LiveWindowLocked(handle);
        if (window == nullptr) {
            return nullptr;
        }
        if (window->parent != nullptr) {
            SetDialogFocusLocked(window->parent, window, FocusReason::Program);
        } else {
            SetDialogFocusLocked(window, nullptr, FocusReason::Program);
        }
    }
    ModelChanged();
    return previous;
}

HWND GetFocus()
{
    ModelGuard lock(ModelLock());
    auto& z = TopLevels();
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        if (OwnedByCurrentThread(*it)) {
            return (*it)->focus;
        }
    }
    return nullptr;
}

void SetDialogFocusLocked(Window* dialog, Window* control, FocusReason reason)
{
    Window* old = dialog->focus;
    if (old != nullptr && old != control) {
        if (old->kind == WindowKind::Combo) {
            old->dropped = false;
        }
        if (old->kind == WindowKind::Edit) {
            old->allSelected = false;
        }
    }
    dialog->focus = control;
    if (control == nullptr) {
        return;
    }
    if (control->kind == WindowKind::Edit && reason == FocusReason::Tab && (control->style & ES_MULTILINE) == 0) {
        control->allSelected = !control->text.empty();
        control->caret = control->text.size();
    }
    if (control->kind == WindowKind::IpAddress && reason != FocusReason::Click && old != control) {
        control->field = 0;
    }
}

BOOL SetWindowTextA(HWND handle, LPCSTR text)
{
    bool isDialog = false;
    {
        ModelGuard lock(ModelLock());
        Window* window = LiveWindowLocked(handle);
        if (window == nullptr) {
            return FALSE;
        }
        isDialog = window->kind == WindowKind::Dialog;
        if (isDialog) {
            // The caption is set directly, from any thread, without running the dialog procedure.
            window->text = text != nullptr ? text : "";
            NotifyTopLevelLocked(window, TopLevelChange::caption);
        }
    }
    if (isDialog) {
        ModelChanged();
        return TRUE;
    }
    return SendMessageA(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

int GetWindowTextA(HWND handle, LPSTR out, int limit)
{
    {
        ModelGuard lock(ModelLock());
        Window* window = LiveWindowLocked(handle);
        if (window == nullptr) {
            CopyTextOut("", static_cast<WPARAM>(std::max(limit, 0)), reinterpret_cast<LPARAM>(out));
            return 0;
        }
        if (window->kind == WindowKind::Dialog) {
            return static_cast<int>(
                CopyTextOut(window->text, static_cast<WPARAM>(std::max(limit, 0)), reinterpret_cast<LPARAM>(out)));
        }
    }
    return static_cast<int>(
        SendMessageA(handle, WM_GETTEXT, static_cast<WPARAM>(std::max(limit, 0)), reinterpret_cast<LPARAM>(out)));
}
