// Moving and focusing a top-level window on X11.
#include "backends/desktop/place.h"

#include <algorithm>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

bool MoveSurface(GtkWidget* window, int x, int y)
{
#ifdef GDK_WINDOWING_X11
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) {
        return false;
    }
    // The surface reaches past the window's visible frame by the theme's margin (room for resizing and
    // for a shadow), the same on every side: the frame goes where it was asked to.
    int marginX = std::max(gdk_surface_get_width(surface) - gtk_widget_get_width(window), 0) / 2;
    int marginY = std::max(gdk_surface_get_height(surface) - gtk_widget_get_height(window), 0) / 2;
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    XMoveWindow(display, gdk_x11_surface_get_xid(surface), x - marginX, y - marginY);
    XFlush(display);
    return true;
#else
    (void)window;
    (void)x;
    (void)y;
    return false;
#endif
}

void FocusSurface(GtkWidget* window)
{
#ifdef GDK_WINDOWING_X11
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (surface == nullptr || !GDK_IS_X11_SURFACE(surface) || !gdk_surface_get_mapped(surface)) {
        return;
    }
    GdkDisplay* display = gdk_surface_get_display(surface);
    // The window may not be viewable yet: an error then is expected and ignored.
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), RevertToParent,
                   CurrentTime);
    gdk_x11_display_error_trap_pop_ignored(display);
#else
    (void)window;
#endif
}
