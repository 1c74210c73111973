#pragma once

// The X11 side of toolkit.h, kept apart: Xlib's macros (None, Bool, Status)
// would otherwise reach every file of the host.
#include <gdk/gdkx.h>

#include <optional>

#include "linux_host/toolkit/toolkit.h"

namespace linux_host::toolkit {

// The X display GTK draws on, if it draws on one.
inline Display* x11Display() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

// A shown window's X window.
inline std::optional<Window> x11Window(GtkWindow* window) {
    if (!window || !gtk_widget_get_visible(GTK_WIDGET(window))) return std::nullopt;
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (!surface || !GDK_IS_X11_WINDOW(surface)) return std::nullopt;
    return gdk_x11_window_get_xid(surface);
}

}  // namespace linux_host::toolkit
