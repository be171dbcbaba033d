// The desktop backend: each top-level window of the model as a native GTK 4 window. GTK runs on one
// thread of its own; model changes reach it through its main context, and what the user does becomes
// input in the queue of the thread that owns the window.
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "backends/desktop/desktop.h"
#include "backends/desktop/place.h"
#include "backends/desktop/start.h"
#include "backends/desktop/testing.h"
#include "backends/desktop/text.h"
#include "platform/input.h"
#include "platform/layout.h"

namespace {

// Set by any thread that changes the model while no update is queued; cleared by the GTK thread
// when it takes the update.
std::atomic<bool> updateQueued{false};
// When the GTK thread last brought the windows up to date (g_get_monotonic_time, microseconds);
// written by it, read by the threads that queue the next update.
std::atomic<gint64> lastUpdate{0};
// Updates come at most this often unless the user has just done something: a progress bar that
// moves every 10 ms would otherwise have GTK lay out and draw its window a hundred times a second.
constexpr gint64 updateSpacingUs = 250000;
// Set by the GTK thread when it passes on the user's input; cleared by the next update.
std::atomic<bool> userInput{false};

// The GTK thread's own view: one entry per model window it shows. Touched on the GTK thread only.
struct ShownWindow {
    Window* window = nullptr;
    GtkWidget* gtkWindow = nullptr;
    GtkWidget* content = nullptr;  // a GtkFixed for a dialog, a box for a message box
    GtkWidget* frame = nullptr;    // a dialog's: what holds the GtkFixed at the template's size
    GtkWidget* title = nullptr;
    std::vector<ShownControl> controls;
    WindowState state;
    bool fresh = true;
    bool placed = false;
    RECT placedAt{};
};
std::map<Window*, std::unique_ptr<ShownWindow>>* shownWindows;
// The room a dialog's caption keeps on each side of its title, in pixels: the close box and the
// caption bar's padding in GTK's default theme (the desktop tests measure the windows).
constexpr int TitleReserve = 52;

// Keeps the controls to their template size: no extra height from the theme's padding.
constexpr char css[] = R"(
window.teloq entry, window.teloq button, window.teloq dropdown > button {
  min-height: 0; padding-top: 0; padding-bottom: 0;
}
window.teloq entry { padding-left: 4px; padding-right: 4px; }
window.teloq .address entry { border-radius: 0; padding-left: 0; padding-right: 0; min-width: 0; }
window.teloq button.default { font-weight: bold; }
window.teloq entry.borderless { border-color: transparent; box-shadow: none; background: transparent; }
window.teloq .text-box, window.teloq .text-box textview, window.teloq .text-box text { background: transparent; }
window.teloq .text-box.framed { border: 1px solid alpha(currentColor, 0.3); }
window.teloq progressbar > trough, window.teloq progressbar > trough > progress { min-height: 12px; }
)";

struct DesktopScreen final : Backend {
    void Changed() override;
    bool Interactive() override { return true; }
};

DesktopScreen screen;

// The name a field is known by: the text of the label to its left on the same line.
std::string FieldName(const Window* dialog, const Window* field)
{
    // A drop-down's rectangle holds its opened list; the closed field is 14 units high.
    int middle = field->kind == WindowKind::Combo ? field->rect.top + UnitsToRows(7)
                                                  : (field->rect.top + field->rect.bottom) / 2;
    const Window* best = nullptr;
    for (const Window* child : dialog->children) {
        bool label = child->kind == WindowKind::Static && child->icon == nullptr && !child->text.empty();
        if (label && child->rect.right <= field->rect.left && child->rect.top <= middle &&
            child->rect.bottom >= middle && (best == nullptr || child->rect.right > best->rect.right)) {
            best = child;
        }
    }
    if (best != nullptr) {
        return WithoutMnemonics(best->text);
    }
    switch (field->kind) {
    case WindowKind::IpAddress:
        return "IP address";
    case WindowKind::Combo:
        return "List";
    case WindowKind::Progress:
        return "Progress";
    default:
        return field->text;
    }
}

}  // namespace

WindowState ReadWindowLocked(Window* window)
{
    WindowState state;
    state.window = window;
    state.caption = window->text;
    state.rect = window->rect;
    state.visible = window->visible;
    state.active = ActiveWindowLocked() == window;
    state.messageBox = window->isMessageBox;
    state.boxText = window->boxText;
    state.owner = window->owner;
    state.focus = window->focus;
    state.defaultButton = CurrentDefaultButton(window);
    for (Window* child : window->children) {
        ControlState c;
        c.window = child;
        c.kind = child->kind;
        c.style = child->style;
        c.rect = child->rect;
        c.visible = child->visible;
        c.enabled = child->enabled;
        c.text = window->isMessageBox && child->kind == WindowKind::Static ? window->boxText : child->text;
        switch (child->kind) {
        case WindowKind::Button:
        case WindowKind::Static:
            c.name = WithoutMnemonics(c.text);
            break;
        case WindowKind::Edit:
            c.name = (child->style & ES_MULTILINE) != 0 ? child->text : FieldName(window, child);
            break;
        default:
            c.name = FieldName(window, child);
            break;
        }
        if (child->icon != nullptr) {
            c.name = "Icon";
        }
        c.items = child->items;
        c.selection = child->selection;
        for (int i = 0; i < 4; ++i) {
            c.fields[i] = child->fields[i];
        }
        c.field = child->field;
        c.low = child->low;
        c.high = child->high;
        c.position = child->position;
        c.caret = child->caret;
        c.allSelected = child->allSelected;
        c.icon = child->icon;
        state.controls.push_back(std::move(c));
    }
    return state;
}

namespace {

ShownWindow* ShownOf(Window* window)
{
    auto it = shownWindows->find(window);
    return it == shownWindows->end() ? nullptr : it->second.get();
}

// Keys as the terminal backend gives them: Tab, Enter, Esc, Space and the editing keys become the
// model's keys for the active window; other keys with Control or Alt are left to GTK (copying).
gboolean KeyPressed(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType modifiers, gpointer data)
{
    auto* window = static_cast<Window*>(data);
    UserInput();
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    // A drop-down's open list is a surface of its own: its keys are its own.
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    GtkNative* native = gtk_widget_get_native(widget);
    if (event != nullptr && native != nullptr && gdk_event_get_surface(event) != gtk_native_get_surface(native)) {
        return FALSE;
    }
    bool shift = (modifiers & GDK_SHIFT_MASK) != 0;
    bool control = (modifiers & GDK_CONTROL_MASK) != 0;
    bool alt = (modifiers & GDK_ALT_MASK) != 0;
    if (alt && keyval == GDK_KEY_F4) {
        InputCloseBox(window);
        return TRUE;
    }
    // In a text box the arrows and page keys scroll and select, as GTK does it.
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(widget));
    bool inTextBox = focus != nullptr && GTK_IS_TEXT_VIEW(focus);
    switch (keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab:
        InputKey(window, VK_TAB, shift || keyval == GDK_KEY_ISO_Left_Tab);
        return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        InputKey(window, VK_RETURN, shift);
        return TRUE;
    case GDK_KEY_Escape:
        InputKey(window, VK_ESCAPE, shift);
        return TRUE;
    default:
        break;
    }
    if (control || alt) {
        return FALSE;
    }
    static const struct {
        guint keyval;
        int virtualKey;
    } editing[] = {
        {GDK_KEY_BackSpace, VK_BACK}, {GDK_KEY_Delete, VK_DELETE}, {GDK_KEY_KP_Delete, VK_DELETE},
        {GDK_KEY_Left, VK_LEFT},      {GDK_KEY_KP_Left, VK_LEFT},  {GDK_KEY_Right, VK_RIGHT},
        {GDK_KEY_KP_Right, VK_RIGHT}, {GDK_KEY_Up, VK_UP},         {GDK_KEY_KP_Up, VK_UP},
        {GDK_KEY_Down, VK_DOWN},      {GDK_KEY_KP_Down, VK_DOWN},  {GDK_KEY_Home, VK_HOME},
        {GDK_KEY_KP_Home, VK_HOME},   {GDK_KEY_End, VK_END},       {GDK_KEY_KP_End, VK_END},
    };
    for (const auto& key : editing) {
        if (key.keyval == keyval) {
            if (inTextBox && key.virtualKey != VK_BACK && key.virtualKey != VK_DELETE) {
                return FALSE;
            }
            InputKey(window, key.virtualKey, shift);
            return TRUE;
        }
    }
    if (keyval == GDK_KEY_Page_Up || keyval == GDK_KEY_Page_Down) {
        return inTextBox ? FALSE : TRUE;
    }
    gunichar character = gdk_keyval_to_unicode(keyval);
    if (character >= 0x20 && character < 0x7F) {
        InputChar(window, static_cast<char>(character));
        return TRUE;
    }
    // Anything else would change a field behind the model's back.
    return TRUE;
}

gboolean CloseRequested(GtkWindow*, gpointer data)
{
    UserInput();
    InputCloseBox(static_cast<Window*>(data));
    return TRUE;  // the model decides when the window goes
}

// Where the window's frame goes on the screen: where the model put it (by CenterOnScreen, in the
// display's pixels).
void Place(ShownWindow& shown, const RECT& rect)
{
    MoveSurface(shown.gtkWindow, rect.left, rect.top);
    shown.placed = true;
    shown.placedAt = rect;
}

// A message box goes over the middle of its owner, at the size its text needs.
RECT MessageBoxRect(const ShownWindow& shown)
{
    int width = std::max(gtk_widget_get_width(shown.gtkWindow), 1);
    int height = std::max(gtk_widget_get_height(shown.gtkWindow), 1);
    RECT area{0, 0, 0, 0};
    {
        ModelGuard lock(ModelLock());
        area = shown.state.owner != nullptr && shown.state.owner->alive
                   ? shown.state.owner->rect
                   : RECT{0, 0, ScreenColumnsLocked(), ScreenRowsLocked()};
    }
    int x = area.left + ((area.right - area.left - width) >> 1);
    int y = area.top + ((area.bottom - area.top - height) >> 1);
    return RECT{x, y, x + width, y + height};
}

gboolean PlaceMapped(gpointer data)
{
    auto* window = static_cast<Window*>(data);
    if (ShownWindow* shown = ShownOf(window)) {
        Place(*shown, shown->state.messageBox ? MessageBoxRect(*shown) : shown->state.rect);
    }
    return G_SOURCE_REMOVE;
}

void Mapped(GtkWidget*, gpointer data)
{
    // Placed once laid out (the idle call comes after GTK's layout): the size of a message box and
    // the margin of the window's surface around its frame are known then.
    g_idle_add(PlaceMapped, data);
}

std::unique_ptr<ShownWindow> CreateWindow(const WindowState& state)
{
    auto shown = std::make_unique<ShownWindow>();
    shown->window = state.window;
    GtkWidget* window = GTK_WIDGET(
        g_object_new(GTK_TYPE_WINDOW, "accessible-role",
                     state.messageBox ? GTK_ACCESSIBLE_ROLE_ALERT_DIALOG : GTK_ACCESSIBLE_ROLE_DIALOG, nullptr));
    gtk_widget_add_css_class(window, "teloq");
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    // The focus shows on every tab stop, whichever way it got there.
    gtk_window_set_focus_visible(GTK_WINDOW(window), TRUE);
    // The caption bar is the window's own, the same on every desktop: the caption and a close box.
    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), ":close");
    shown->title = gtk_label_new(nullptr);
    gtk_widget_add_css_class(shown->title, "title");
    gtk_label_set_ellipsize(GTK_LABEL(shown->title), PANGO_ELLIPSIZE_END);
    gtk_window_set_titlebar(GTK_WINDOW(window), header);
    g_signal_connect(window, "close-request", G_CALLBACK(CloseRequested), state.window);
    g_signal_connect(window, "map", G_CALLBACK(Mapped), state.window);
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(KeyPressed), state.window);
    gtk_widget_add_controller(window, keys);
    if (state.messageBox) {
        shown->content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
        gtk_widget_set_margin_start(shown->content, 24);
        gtk_widget_set_margin_end(shown->content, 24);
        gtk_widget_set_margin_top(shown->content, 18);
        gtk_widget_set_margin_bottom(shown->content, 18);
        gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header), shown->title);
        gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    } else {
        shown->content = gtk_fixed_new();
        int width = std::max(state.rect.right - state.rect.left - OuterWidth(0), 1);
        int height = std::max(state.rect.bottom - state.rect.top - OuterHeight(0), 1);
        gtk_widget_set_size_request(shown->content, width, height);
        // The window is its template's size, whatever its labels would like: the frame asks for
        // that size alone and shows the controls inside it, never scrolling.
        shown->frame = gtk_scrolled_window_new();
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(shown->frame), GTK_POLICY_EXTERNAL, GTK_POLICY_EXTERNAL);
        gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(shown->frame), width);
        gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(shown->frame), height);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(shown->frame), shown->content);
        // Nor does the caption widen it: the title asks for the room beside the close box, and a
        // longer caption is cut short.
        GtkWidget* titleFrame = gtk_scrolled_window_new();
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(titleFrame), GTK_POLICY_EXTERNAL, GTK_POLICY_NEVER);
        gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(titleFrame),
                                                  std::max(width - 2 * TitleReserve, 1));
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(titleFrame), TRUE);
        gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header), titleFrame);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(titleFrame), shown->title);
    }
    gtk_window_set_child(GTK_WINDOW(window), shown->frame != nullptr ? shown->frame : shown->content);
    for (const ControlState& control : state.controls) {
        ShownControl widgets = CreateControl(control, state.messageBox);
        if (state.messageBox) {
            if (control.kind == WindowKind::Button) {
                gtk_widget_set_halign(widgets.widget, GTK_ALIGN_CENTER);
                gtk_widget_set_size_request(widgets.widget, UnitsToColumns(50), UnitsToRows(14));
            }
            gtk_box_append(GTK_BOX(shown->content), widgets.widget);
        } else {
            gtk_fixed_put(GTK_FIXED(shown->content), widgets.widget, control.rect.left, control.rect.top);
        }
        shown->controls.push_back(widgets);
    }
    if (state.owner != nullptr) {
        if (ShownWindow* owner = ShownOf(state.owner)) {
            gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(owner->gtkWindow));
        }
    }
    shown->gtkWindow = window;
    return shown;
}

void UpdateWindow(ShownWindow& shown, const WindowState& state)
{
    // The state is the window's before GTK is told anything: mapping it asks where it goes.
    WindowState previous = std::move(shown.state);
    bool fresh = shown.fresh;
    shown.state = state;
    shown.fresh = false;
    applying = true;
    GtkWindow* window = GTK_WINDOW(shown.gtkWindow);
    if (fresh || previous.caption != state.caption) {
        std::string caption = WidgetText(state.caption, false);
        gtk_window_set_title(window, caption.c_str());
        gtk_label_set_text(GTK_LABEL(shown.title), caption.c_str());
    }
    applying = false;
    for (std::size_t i = 0; i < shown.controls.size() && i < state.controls.size(); ++i) {
        UpdateControl(shown.controls[i], state.controls[i]);
    }
    applying = true;
    // The default button changes with the focus; restyling a button costs a layout, so only then.
    if (fresh || previous.defaultButton != state.defaultButton) {
        GtkWidget* defaultWidget = nullptr;
        for (ShownControl& control : shown.controls) {
            gtk_widget_remove_css_class(control.widget, "default");
            if (control.window == state.defaultButton) {
                defaultWidget = control.widget;
            }
        }
        if (defaultWidget != nullptr) {
            gtk_widget_add_css_class(defaultWidget, "default");
        }
        gtk_window_set_default_widget(window, defaultWidget);
    }
    bool wasVisible = !fresh && previous.visible;
    if (state.visible && !wasVisible) {
        gtk_window_present(window);
    } else if (!state.visible && wasVisible) {
        gtk_widget_set_visible(shown.gtkWindow, FALSE);
        shown.placed = false;
    }
    if (state.visible && shown.placed && !state.messageBox &&
        (state.rect.left != shown.placedAt.left || state.rect.top != shown.placedAt.top)) {
        Place(shown, state.rect);
    }
    if (state.visible && state.active) {
        GtkWidget* focus = nullptr;
        for (ShownControl& control : shown.controls) {
            if (control.window == state.focus) {
                focus = FocusWidget(control);
            }
        }
        if (focus != nullptr && gtk_root_get_focus(GTK_ROOT(window)) != focus) {
            gtk_widget_grab_focus(focus);
        }
        // The window that takes the keyboard in the model takes it on the screen too, also when GTK
        // still counts it active (a message box over it has just gone, and the focus with it).
        // GTK asks for the focus with the time of the user's last input, which the X server ignores
        // when the box took the focus after it; the focus is asked for as of now as well.
        if (fresh || !previous.active) {
            gtk_window_present(window);
            FocusSurface(shown.gtkWindow);
        }
    }
    applying = false;
}

// Brings every GTK window to the model's state: new ones made, changed ones updated, gone ones closed.
gboolean Update(gpointer)
{
    updateQueued = false;
    userInput = false;
    lastUpdate = g_get_monotonic_time();
    std::vector<WindowState> states;
    std::vector<Window*> gone;
    {
        ModelGuard lock(ModelLock());
        for (Window* window : TopLevels()) {
            states.push_back(ReadWindowLocked(window));
        }
        for (auto& [window, shown] : *shownWindows) {
            if (!window->alive) {
                gone.push_back(window);
            }
        }
    }
    for (Window* window : gone) {
        auto it = shownWindows->find(window);
        gtk_window_destroy(GTK_WINDOW(it->second->gtkWindow));
        shownWindows->erase(it);
    }
    for (const WindowState& state : states) {
        ShownWindow* shown = ShownOf(state.window);
        if (shown == nullptr) {
            auto created = CreateWindow(state);
            shown = created.get();
            (*shownWindows)[state.window] = std::move(created);
        }
        UpdateWindow(*shown, state);
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void UserInput()
{
    userInput = true;
    // An update already waiting for its time goes now.
    if (updateQueued.load()) {
        g_idle_add_full(G_PRIORITY_DEFAULT, Update, nullptr, nullptr);
    }
}

namespace {

void DesktopScreen::Changed()
{
    if (updateQueued.exchange(true)) {
        return;
    }
    gint64 wait = userInput.load() ? 0 : lastUpdate.load() + updateSpacingUs - g_get_monotonic_time();
    if (wait <= 0) {
        g_idle_add_full(G_PRIORITY_DEFAULT, Update, nullptr, nullptr);
    } else {
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait / 1000 + 1), Update, nullptr, nullptr);
    }
}

// What the GTK thread found out at its start, for the thread that chose the backend.
struct Setup {
    bool ok = false;
    PixelGeometry geometry;
    int screenWidth = 0;
    int screenHeight = 0;
};

// The dialog font's base units as the platform takes them from a font: the average width of the 52
// letters, rounded, and the font's height, here of the desktop's UI font.
Setup Measure()
{
    Setup setup;
    GtkWidget* probe = gtk_window_new();
    gtk_widget_add_css_class(probe, "teloq");
    GtkWidget* header = gtk_header_bar_new();
    gtk_window_set_titlebar(GTK_WINDOW(probe), header);
    GtkWidget* label = gtk_label_new("");
    gtk_window_set_child(GTK_WINDOW(probe), label);
    PangoLayout* layout = gtk_widget_create_pango_layout(label, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    // The height of a line as the font sets lines one under the other (fractions of a pixel add up
    // over the lines of a text box), rounded up.
    pango_layout_set_text(layout, "X\nX\nX\nX\nX\nX\nX\nX\nX\nX", -1);
    int tenLines = 0;
    pango_layout_get_pixel_size(layout, nullptr, &tenLines);
    g_object_unref(layout);
    setup.geometry.averageWidth = std::max((width / 26 + 1) / 2, 1);
    setup.geometry.height = std::max((tenLines + 9) / 10, 1);
    int minimum = 0;
    int natural = 0;
    gtk_widget_measure(header, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
    setup.geometry.frameTop = natural;
    gtk_window_destroy(GTK_WINDOW(probe));

    setup.screenWidth = 1024;
    setup.screenHeight = 768;
    GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
    if (g_list_model_get_n_items(monitors) > 0) {
        auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        g_object_unref(monitor);
        if (area.width > 0 && area.height > 0) {
            setup.screenWidth = area.width;
            setup.screenHeight = area.height;
        }
    }
    setup.ok = true;
    return setup;
}

void GtkThread(std::promise<Setup>* started)
{
    g_set_prgname("teloq-upgrade");
    g_set_application_name("Teloq Firmware Upgrade");
    if (!gtk_init_check()) {
        started->set_value(Setup{});
        return;
    }
    // The model says what is selected when a field takes the focus (all of it after Tab).
    g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", FALSE, nullptr);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    shownWindows = new std::map<Window*, std::unique_ptr<ShownWindow>>;
    started->set_value(Measure());
    for (;;) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

}  // namespace

namespace {

struct OverflowRequest {
    Window* window;
    std::promise<std::vector<TextOverflow>> result;
};
// Handed from the asking thread to the GTK thread: set before the idle call is queued, taken by it.
std::atomic<OverflowRequest*> overflowRequest{nullptr};

struct SizeRequest {
    Window* window;
    std::promise<DesktopWindowSize> result;
};
std::atomic<SizeRequest*> sizeRequest{nullptr};

// The pixels a text takes in a widget's font, without wrapping.
void TextSize(GtkWidget* widget, const std::string& text, int* width, int* height)
{
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
    pango_layout_get_pixel_size(layout, width, height);
    g_object_unref(layout);
}

// What a control needs for its text: a label its longest word across and its wrapped lines down;
// a button its label and padding; a field or text box its text and its border and padding.
void Needed(const ShownControl& control, int width, int* neededWidth, int* neededHeight)
{
    const ControlState& state = control.state;
    int minimum = 0;
    int natural = 0;
    *neededWidth = 0;
    *neededHeight = 0;
    switch (state.kind) {
    case WindowKind::Static:
        if ((state.style & 0xF) != SS_ICON) {
            gtk_widget_measure(control.widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
            *neededWidth = minimum;
            gtk_widget_measure(control.widget, GTK_ORIENTATION_VERTICAL, width, &minimum, &natural, nullptr, nullptr);
            *neededHeight = natural;
        }
        break;
    case WindowKind::Button: {
        GtkWidget* label = gtk_button_get_child(GTK_BUTTON(control.widget));
        gtk_widget_measure(label, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
        *neededWidth = natural + 2 * 6;
        gtk_widget_measure(label, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
        *neededHeight = natural + 2 * 2;
        break;
    }
    case WindowKind::Edit: {
        bool box = control.buffer != nullptr;
        std::string text = (state.style & ES_PASSWORD) != 0 ? std::string(state.text.size(), '*') : state.text;
        std::string shown = WidgetText(text, box);
        // Empty lines at the end take room but show nothing.
        while (!shown.empty() && shown.back() == '\n') {
            shown.pop_back();
        }
        TextSize(control.focusable, shown, neededWidth, neededHeight);
        // A field's border and padding (4 pixels and a border each side); a text box's frame.
        bool framed = (state.style & WS_BORDER) != 0;
        *neededWidth += box ? (framed ? 2 : 0) : 10;
        *neededHeight += framed ? 2 : 0;
        break;
    }
    default:
        break;
    }
}

gboolean MeasureOverflows(gpointer)
{
    OverflowRequest* request = overflowRequest.exchange(nullptr);
    Update(nullptr);
    std::vector<TextOverflow> overflows;
    if (ShownWindow* shown = ShownOf(request->window)) {
        for (const ShownControl& control : shown->controls) {
            const ControlState& state = control.state;
            int width = state.rect.right - state.rect.left;
            int height = state.rect.bottom - state.rect.top;
            int neededWidth = 0;
            int neededHeight = 0;
            Needed(control, width, &neededWidth, &neededHeight);
            if (neededWidth > width || neededHeight > height) {
                int id = 0;
                {
                    ModelGuard lock(ModelLock());
                    id = control.window->id;
                }
                overflows.push_back(TextOverflow{id, state.text, width, height, neededWidth, neededHeight});
            }
        }
    }
    request->result.set_value(overflows);
    return G_SOURCE_REMOVE;
}

gboolean MeasureSize(gpointer)
{
    SizeRequest* request = sizeRequest.exchange(nullptr);
    Update(nullptr);
    DesktopWindowSize size{};
    if (ShownWindow* shown = ShownOf(request->window); shown != nullptr && shown->frame != nullptr) {
        size.width = gtk_widget_get_width(shown->gtkWindow);
        size.contentWidth = gtk_widget_get_width(shown->frame);
        size.contentHeight = gtk_widget_get_height(shown->frame);
        size.templateWidth = shown->state.rect.right - shown->state.rect.left - OuterWidth(0);
        size.templateHeight = shown->state.rect.bottom - shown->state.rect.top - OuterHeight(0);
    }
    request->result.set_value(size);
    return G_SOURCE_REMOVE;
}

}  // namespace

DesktopWindowSize MeasureDesktopWindow(HWND window)
{
    SizeRequest request{static_cast<Window*>(window), {}};
    auto result = request.result.get_future();
    sizeRequest.store(&request);
    g_idle_add_full(G_PRIORITY_DEFAULT, MeasureSize, nullptr, nullptr);
    return result.get();
}

std::vector<TextOverflow> DesktopTextOverflows(HWND window)
{
    OverflowRequest request{static_cast<Window*>(window), {}};
    auto result = request.result.get_future();
    overflowRequest.store(&request);
    g_idle_add_full(G_PRIORITY_DEFAULT, MeasureOverflows, nullptr, nullptr);
    return result.get();
}

Backend* StartDesktopBackend()
{
    std::promise<Setup> started;
    std::future<Setup> result = started.get_future();
    std::thread(GtkThread, &started).detach();
    Setup setup = result.get();
    if (!setup.ok) {
        return nullptr;
    }
    SetPixelGeometry(setup.geometry);
    {
        ModelGuard lock(ModelLock());
        SetScreenSizeLocked(setup.screenWidth, setup.screenHeight);
    }
    return &screen;
}
