#include "linux_host/ui/screen_capture.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace linuxhost {

namespace {

Display* x11Display() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

std::optional<Window> x11Window(GtkWindow* window) {
    if (!window || !gtk_widget_get_visible(GTK_WIDGET(window))) return std::nullopt;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
    return gdk_x11_surface_get_xid(surface);
}

}  // namespace

void arrangeSideBySide(const std::vector<GtkWindow*>& windows, int gap) {
    Display* display = x11Display();
    if (!display) return;
    int x = 0;
    for (GtkWindow* window : windows) {
        const auto id = x11Window(window);
        if (!id) continue;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, *id, &attributes)) continue;
        XMoveWindow(display, *id, x, 0);
        x += attributes.width + gap;
    }
    XSync(display, False);
}

std::optional<std::string> captureWindows(const std::vector<GtkWindow*>& windows, const std::string& path) {
    Display* display = x11Display();
    if (!display) return "screenshots need an X11 display";
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (GtkWindow* window : windows) {
        const auto id = x11Window(window);
        if (!id) continue;
        XWindowAttributes attributes;
        Window child;
        int x = 0, y = 0;
        if (!XGetWindowAttributes(display, *id, &attributes) ||
            !XTranslateCoordinates(display, *id, attributes.root, 0, 0, &x, &y, &child)) {
            continue;
        }
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + attributes.width);
        bottom = std::max(bottom, y + attributes.height);
    }
    if (left >= right || top >= bottom) return "no window is showing";
    const Window root = DefaultRootWindow(display);
    XWindowAttributes rootAttributes;
    XGetWindowAttributes(display, root, &rootAttributes);
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, rootAttributes.width);
    bottom = std::min(bottom, rootAttributes.height);
    const int width = right - left, height = bottom - top;

    XImage* image = XGetImage(display, root, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return "the screen could not be read";
    if (image->bits_per_pixel != 32) {
        XDestroyImage(image);
        return "the screen's pixel format is not supported";
    }
    // 32-bit X pixels are B, G, R and an unused byte; the PNG wants it opaque.
    const gsize stride = static_cast<gsize>(width) * 4;
    auto* pixels = static_cast<guchar*>(g_malloc(stride * static_cast<gsize>(height)));
    for (int row = 0; row < height; ++row) {
        guchar* out = pixels + stride * static_cast<gsize>(row);
        std::memcpy(out, image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line, stride);
        for (int column = 0; column < width; ++column) out[column * 4 + 3] = 0xFF;
    }
    XDestroyImage(image);
    g_autoptr(GBytes) bytes = g_bytes_new_take(pixels, stride * static_cast<gsize>(height));
    g_autoptr(GdkTexture) texture = gdk_memory_texture_new(width, height, GDK_MEMORY_B8G8R8A8, bytes, stride);
    const bool saved = gdk_texture_save_to_png(texture, path.c_str());
    if (!saved) return "the screenshot could not be written to " + path;
    return std::nullopt;
}

}  // namespace linuxhost
