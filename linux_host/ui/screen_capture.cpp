#include "linux_host/ui/screen_capture.h"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "linux_host/toolkit/toolkit_x11.h"

namespace linux_host {

using toolkit::x11Display;
using toolkit::x11Window;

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
    // 32-bit X pixels are B, G, R and an unused byte: cairo's RGB24, which
    // writes an opaque PNG.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < height; ++row) {
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(row) * stride,
                    image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line,
                    static_cast<std::size_t>(width) * 4);
    }
    XDestroyImage(image);
    cairo_surface_mark_dirty(surface);
    const cairo_status_t written = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS) return "the screenshot could not be written to " + path;
    return std::nullopt;
}

}  // namespace linux_host
