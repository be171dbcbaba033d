// The controls as GTK widgets: what each shows follows the model; what the user does on them goes
// to the model as input, never into the widget directly.
#include <algorithm>
#include <cmath>

#include "backends/desktop/desktop.h"
#include "backends/desktop/text.h"
#include "platform/input.h"
#include "platform/layout.h"

bool applying = false;

namespace {

int Width(const RECT& r)
{
    return std::max(1, static_cast<int>(r.right - r.left));
}

int Height(const RECT& r)
{
    return std::max(1, static_cast<int>(r.bottom - r.top));
}

// The name screen readers say for the control: one line, line breaks as spaces.
void SetName(GtkWidget* widget, const std::string& name)
{
    std::string line = WidgetText(name, true);
    std::replace(line.begin(), line.end(), '\n', ' ');
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, line.c_str(), -1);
}

Window* ModelOf(gpointer data)
{
    return static_cast<Window*>(data);
}

void ButtonClicked(GtkButton*, gpointer data)
{
    if (!applying) {
        UserInput();
        InputClick(ModelOf(data), 0, 0);
    }
}

// A click in a field: GTK has put the cursor there by the time the main loop is idle again; the
// model hears of the click with that character position (the model's caret counts from its scroll,
// which stays 0 in a field as wide as these in pixels).
struct FieldClick {
    Window* window;
    GtkWidget* entry;
    int part;  // the address control's field, or -1
};

gboolean ReportFieldClick(gpointer data)
{
    auto* click = static_cast<FieldClick*>(data);
    UserInput();
    if (click->part >= 0) {
        int width = 0;
        {
            ModelGuard lock(ModelLock());
            width = Width(click->window->rect);
        }
        InputClick(click->window, click->part * width / 4 + 1, 0);
    } else {
        InputClick(click->window, gtk_editable_get_position(GTK_EDITABLE(click->entry)), 0);
    }
    g_object_unref(click->entry);
    delete click;
    return G_SOURCE_REMOVE;
}

void FieldPressed(GtkGestureClick* gesture, int, double, double, gpointer data)
{
    auto* click = static_cast<FieldClick*>(data);
    GtkWidget* entry = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    g_idle_add(ReportFieldClick, new FieldClick{click->window, GTK_WIDGET(g_object_ref(entry)), click->part});
}

void WatchClicks(GtkWidget* entry, Window* window, int part)
{
    GtkGesture* gesture = gtk_gesture_click_new();
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(gesture), GTK_PHASE_CAPTURE);
    auto* click = new FieldClick{window, nullptr, part};
    g_signal_connect_data(
        gesture, "pressed", G_CALLBACK(FieldPressed), click,
        [](gpointer data, GClosure*) { delete static_cast<FieldClick*>(data); }, GConnectFlags{});
    gtk_widget_add_controller(entry, GTK_EVENT_CONTROLLER(gesture));
}

// Text that GTK would put into a field by itself (a paste, a drop, an input method) goes to the
// model as typed characters instead; the field shows what the model then holds.
void InsertText(GtkEditable* editable, const char* text, int length, int*, gpointer data)
{
    if (applying) {
        return;
    }
    g_signal_stop_emission_by_name(editable, "insert-text");
    UserInput();
    Window* top = TopLevelOf(ModelOf(data));
    std::string typed = length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length));
    for (char c : typed) {
        if (c >= 0x20 && c < 0x7F) {
            InputChar(top, c);
        }
    }
}

void DeleteText(GtkEditable* editable, int, int, gpointer)
{
    if (!applying) {
        g_signal_stop_emission_by_name(editable, "delete-text");
    }
}

void GuardEditable(GtkWidget* editable, Window* window)
{
    GtkEditable* delegate = gtk_editable_get_delegate(GTK_EDITABLE(editable));
    GObject* target = G_OBJECT(delegate != nullptr ? delegate : GTK_EDITABLE(editable));
    g_signal_connect(target, "insert-text", G_CALLBACK(InsertText), window);
    g_signal_connect(target, "delete-text", G_CALLBACK(DeleteText), window);
}

// A pick in the drop-down's own list reaches the model as the arrow keys that make the same choice
// in the closed list, so that the dialog hears of it as it would from the keyboard.
void DropDownPicked(GObject* object, GParamSpec*, gpointer data)
{
    if (applying) {
        return;
    }
    Window* combo = ModelOf(data);
    auto picked = static_cast<int>(gtk_drop_down_get_selected(GTK_DROP_DOWN(object)));
    int current = CB_ERR;
    {
        ModelGuard lock(ModelLock());
        current = combo->selection;
    }
    if (picked == static_cast<int>(GTK_INVALID_LIST_POSITION)) {
        return;
    }
    UserInput();
    // The field takes the focus as from a click: two clicks on the closed field open and close the list.
    InputClick(combo, 0, 0);
    InputClick(combo, 0, 0);
    if (current == CB_ERR) {
        InputKey(TopLevelOf(combo), VK_DOWN, false);
        current = 0;
    }
    for (; current < picked; ++current) {
        InputKey(TopLevelOf(combo), VK_DOWN, false);
    }
    for (; current > picked; --current) {
        InputKey(TopLevelOf(combo), VK_UP, false);
    }
}

GtkWidget* Label(const ControlState& state)
{
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    // Wrapped at the control's width: the natural width is then the width asked for.
    gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    int alignment = static_cast<int>(state.style & 0x3);
    float x = alignment == SS_CENTER ? 0.5f : alignment == SS_RIGHT ? 1.0f : 0.0f;
    gtk_label_set_xalign(GTK_LABEL(label), x);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_justify(GTK_LABEL(label), alignment == SS_CENTER  ? GTK_JUSTIFY_CENTER
                                            : alignment == SS_RIGHT ? GTK_JUSTIFY_RIGHT
                                                                    : GTK_JUSTIFY_LEFT);
    return label;
}

// The icon's own bitmap: 16 colours, a transparency mask, drawn at its size in pixels.
GtkWidget* Icon(const IconTemplate* icon)
{
    if (icon == nullptr) {
        return gtk_picture_new();
    }
    int width = icon->width;
    int height = icon->height;
    std::vector<guint8> rgba(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int bit = y * width + x;
            bool clear = (icon->mask[bit / 8] >> (7 - bit % 8) & 1) != 0;
            BYTE pair = icon->pixels[y * (width / 2) + x / 2];
            DWORD rgb = icon->palette[x % 2 == 0 ? pair >> 4 : pair & 0xF];
            guint8* p = &rgba[static_cast<std::size_t>(bit * 4)];
            p[0] = static_cast<guint8>(rgb >> 16);
            p[1] = static_cast<guint8>(rgb >> 8);
            p[2] = static_cast<guint8>(rgb);
            p[3] = clear ? 0 : 255;
        }
    }
    GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
    GdkTexture* texture =
        gdk_memory_texture_new(width, height, GDK_MEMORY_R8G8B8A8, bytes, static_cast<gsize>(width * 4));
    g_bytes_unref(bytes);
    GtkWidget* picture = gtk_picture_new_for_paintable(GDK_PAINTABLE(texture));
    g_object_unref(texture);
    gtk_picture_set_can_shrink(GTK_PICTURE(picture), FALSE);
    gtk_widget_set_size_request(picture, width, height);
    gtk_widget_set_halign(picture, GTK_ALIGN_START);
    gtk_widget_set_valign(picture, GTK_ALIGN_START);
    return picture;
}

GtkWidget* Entry(const ControlState& state)
{
    GtkWidget* entry = (state.style & ES_PASSWORD) != 0 ? gtk_password_entry_new() : gtk_entry_new();
    gtk_editable_set_editable(GTK_EDITABLE(entry), (state.style & ES_READONLY) == 0);
    if ((state.style & ES_CENTER) != 0) {
        gtk_editable_set_alignment(GTK_EDITABLE(entry), 0.5f);
    }
    gtk_editable_set_width_chars(GTK_EDITABLE(entry), 1);
    if ((state.style & WS_BORDER) == 0) {
        gtk_widget_add_css_class(entry, "borderless");
    }
    GuardEditable(entry, state.window);
    WatchClicks(entry, state.window, -1);
    return entry;
}

}  // namespace

ShownControl CreateControl(const ControlState& state, bool inMessageBox)
{
    ShownControl control;
    control.window = state.window;
    GtkWidget* widget = nullptr;
    switch (state.kind) {
    case WindowKind::Button:
        // The button's own label property would make GTK name it twice ("_OK OK"): a child label.
        widget = gtk_button_new();
        gtk_button_set_child(GTK_BUTTON(widget), gtk_label_new(nullptr));
        g_signal_connect(widget, "clicked", G_CALLBACK(ButtonClicked), state.window);
        break;
    case WindowKind::Static:
        widget = (state.style & 0xF) == SS_ICON ? Icon(state.icon) : Label(state);
        if (inMessageBox && GTK_IS_LABEL(widget)) {
            gtk_label_set_max_width_chars(GTK_LABEL(widget), 60);
        }
        break;
    case WindowKind::Edit:
        if ((state.style & ES_MULTILINE) != 0) {
            // A text box: lines break at CR LF only; longer lines scroll sideways.
            GtkWidget* view = gtk_text_view_new();
            gtk_text_view_set_editable(GTK_TEXT_VIEW(view), (state.style & ES_READONLY) == 0);
            gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), (state.style & ES_READONLY) == 0);
            gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_NONE);
            control.buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
            widget = gtk_scrolled_window_new();
            gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(widget), view);
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widget), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
            gtk_widget_add_css_class(widget, "text-box");
            if ((state.style & WS_BORDER) != 0) {
                gtk_widget_add_css_class(widget, "framed");
            }
            control.focusable = view;
        } else {
            widget = Entry(state);
        }
        break;
    case WindowKind::Combo: {
        control.list = gtk_string_list_new(nullptr);
        widget = gtk_drop_down_new(G_LIST_MODEL(control.list), nullptr);
        g_signal_connect(widget, "notify::selected", G_CALLBACK(DropDownPicked), state.window);
        break;
    }
    case WindowKind::IpAddress: {
        widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_add_css_class(widget, "address");
        for (int i = 0; i < 4; ++i) {
            GtkWidget* part = gtk_entry_new();
            gtk_editable_set_width_chars(GTK_EDITABLE(part), 3);
            gtk_editable_set_max_width_chars(GTK_EDITABLE(part), 3);
            gtk_editable_set_alignment(GTK_EDITABLE(part), 0.5f);
            gtk_widget_set_hexpand(part, TRUE);
            GuardEditable(part, state.window);
            WatchClicks(part, state.window, i);
            gtk_box_append(GTK_BOX(widget), part);
            control.parts[i] = part;
            if (i < 3) {
                gtk_box_append(GTK_BOX(widget), gtk_label_new("."));
            }
        }
        break;
    }
    case WindowKind::Progress:
        widget = gtk_progress_bar_new();
        gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
        break;
    case WindowKind::Dialog:
        widget = gtk_label_new(nullptr);
        break;
    }
    control.widget = widget;
    if (control.focusable == nullptr) {
        control.focusable = widget;
    }
    if (!inMessageBox && state.kind != WindowKind::Static) {
        gtk_widget_set_size_request(widget, Width(state.rect),
                                    state.kind == WindowKind::Combo ? -1 : Height(state.rect));
    } else if (!inMessageBox) {
        // Labels are exactly as wide as their control and at least as high (the text-fit check
        // measures whether they need more).
        if ((state.style & 0xF) != SS_ICON) {
            gtk_widget_set_size_request(widget, Width(state.rect), Height(state.rect));
        }
    }
    return control;
}

void UpdateControl(ShownControl& control, const ControlState& state)
{
    if (!control.fresh && control.state == state) {
        return;
    }
    applying = true;
    const ControlState& old = control.state;
    bool fresh = control.fresh;
    GtkWidget* widget = control.widget;
    if (fresh || old.visible != state.visible) {
        gtk_widget_set_visible(widget, state.visible);
    }
    if (fresh || old.enabled != state.enabled) {
        gtk_widget_set_sensitive(widget, state.enabled);
    }
    bool textChanged = fresh || old.text != state.text;
    switch (state.kind) {
    case WindowKind::Button:
        if (textChanged) {
            gtk_label_set_text_with_mnemonic(GTK_LABEL(gtk_button_get_child(GTK_BUTTON(widget))),
                                             MnemonicLabel(WidgetText(state.text, false)).c_str());
        }
        break;
    case WindowKind::Static:
        if (textChanged && (state.style & 0xF) != SS_ICON) {
            gtk_label_set_text(GTK_LABEL(widget), WidgetText(WithoutMnemonics(state.text), true).c_str());
        }
        break;
    case WindowKind::Edit:
        if (control.buffer != nullptr) {
            if (textChanged) {
                gtk_text_buffer_set_text(control.buffer, WidgetText(state.text, true).c_str(), -1);
            }
        } else {
            GtkEditable* editable = GTK_EDITABLE(widget);
            if (textChanged) {
                // A password field holds only as many stars as the password has characters: GTK's
                // accessibility interface hands a field's text to anyone on the session bus who asks.
                bool password = (state.style & ES_PASSWORD) != 0;
                gtk_editable_set_text(editable, password ? std::string(state.text.size(), '*').c_str()
                                                         : WidgetText(state.text, false).c_str());
            }
            if (state.allSelected) {
                gtk_editable_select_region(editable, 0, -1);
            } else {
                auto caret =
                    static_cast<int>(g_utf8_strlen(WidgetText(state.text.substr(0, state.caret), false).c_str(), -1));
                gtk_editable_select_region(editable, caret, caret);
            }
        }
        break;
    case WindowKind::Combo:
        if (fresh || old.items != state.items) {
            std::vector<std::string> shown;
            std::vector<const char*> items;
            for (const std::string& item : state.items) {
                shown.push_back(WidgetText(item, false));
            }
            for (const std::string& item : shown) {
                items.push_back(item.c_str());
            }
            items.push_back(nullptr);
            guint count = g_list_model_get_n_items(G_LIST_MODEL(control.list));
            gtk_string_list_splice(control.list, 0, count, items.data());
        }
        gtk_drop_down_set_selected(GTK_DROP_DOWN(widget), state.selection == CB_ERR
                                                              ? GTK_INVALID_LIST_POSITION
                                                              : static_cast<guint>(state.selection));
        break;
    case WindowKind::IpAddress:
        for (int i = 0; i < 4; ++i) {
            GtkEditable* part = GTK_EDITABLE(control.parts[i]);
            if (fresh || old.fields[i] != state.fields[i]) {
                gtk_editable_set_text(part, state.fields[i].c_str());
            }
            gtk_editable_set_position(part, -1);
        }
        break;
    case WindowKind::Progress: {
        int span = state.high - state.low;
        double fraction = span == 0 ? 0.0 : static_cast<double>(state.position - state.low) / span;
        // Whole pixels of the bar: a change that moves no pixel is not drawn.
        double pixels = Width(state.rect);
        fraction = std::round(std::clamp(fraction, 0.0, 1.0) * pixels) / pixels;
        if (fresh || fraction != gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(widget))) {
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget), fraction);
        }
        break;
    }
    case WindowKind::Dialog:
        break;
    }
    // Labels are named by their own text already.
    bool named = state.kind == WindowKind::Static && state.icon == nullptr;
    if (!named && (fresh || old.name != state.name)) {
        SetName(control.focusable, state.name);
        if (state.kind == WindowKind::IpAddress) {
            for (int i = 0; i < 4; ++i) {
                SetName(control.parts[i], state.name + " " + std::to_string(i + 1) + " of 4");
            }
        }
    }
    control.state = state;
    control.fresh = false;
    applying = false;
}

bool ControlHolds(const ShownControl& control, GtkWidget* widget)
{
    return widget != nullptr && (widget == control.widget || gtk_widget_is_ancestor(widget, control.widget));
}

GtkWidget* FocusWidget(const ShownControl& control)
{
    if (control.state.kind == WindowKind::IpAddress) {
        return control.parts[std::clamp(control.state.field, 0, 3)];
    }
    return control.focusable;
}
