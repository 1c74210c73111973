#include "linux_host/ui/screen_capture.h"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <variant>

#include "linux_host/toolkit/toolkit_x11.h"

namespace linux_host {

using toolkit::x11Display;
using toolkit::x11Window;

namespace {

// Resolves once the page has rendered five times from now. WebKit renders
// again only once its compositor has taken the last rendering, and the
// compositor takes one only once the view has painted the frame before: by
// the third, the view has painted what the page showed when asked. On a
// loaded machine a screenshot was seen to miss a change with three, so two
// more (some 30 ms) are the margin. In a world of its own, which the page's
// scripts can neither reach nor replace.
constexpr const char* renderedFiveTimes =
    "return new Promise((rendered) => requestAnimationFrame(() => requestAnimationFrame(() =>"
    " requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => rendered(true)))))));";
constexpr const char* captureWorld = "softphone-screen-capture";

void collectWebViews(GtkWidget* widget, std::vector<WebKitWebView*>& views) {
    if (WEBKIT_IS_WEB_VIEW(widget)) views.push_back(WEBKIT_WEB_VIEW(widget));
    for (GtkWidget* child : toolkit::childrenOf(widget)) collectWebViews(child, views);
}

// One wait of whenWindowsHaveDrawn: first for the pages to render, then for
// a frame of each window. Each of its GLib callbacks holds it.
class DrawnFramesWait : public std::enable_shared_from_this<DrawnFramesWait> {
public:
    DrawnFramesWait(std::function<void()> arrange, std::function<void()> drawn)
        : arrange(std::move(arrange)), drawn(std::move(drawn)) {}

    void start(const std::vector<GtkWindow*>& shownWindows, std::chrono::milliseconds limit) {
        std::vector<WebKitWebView*> views;
        for (GtkWindow* window : shownWindows) {
            const std::size_t before = views.size();
            collectWebViews(GTK_WIDGET(window), views);
            Watched& watched = windows.emplace_back();
            watched.window = GObjectPtr<GtkWindow>::retain(window);
            watched.showsPages = views.size() > before;
        }
        timeout = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()), &DrawnFramesWait::timedOut,
                                     hold(), &DrawnFramesWait::drop);
        pagesToRender = views.size();
        for (WebKitWebView* view : views) {
            webkit_web_view_call_async_javascript_function(view, renderedFiveTimes, -1, nullptr, captureWorld, nullptr,
                                                           cancellable.get(), &DrawnFramesWait::pageRendered, hold());
        }
        if (pagesToRender == 0) awaitFrames();
    }

private:
    struct Watched {
        GObjectPtr<GtkWindow> window;
        GObjectPtr<GdkFrameClock> clock;
        bool showsPages = false;
        gulong drawHandler = 0;
        gulong paintHandler = 0;
        bool drawn = false;  // drawn in the frame being painted
        bool done = false;
    };
    struct WindowEntry {
        std::shared_ptr<DrawnFramesWait> wait;
        std::size_t index;
    };

    gpointer hold() { return new std::shared_ptr<DrawnFramesWait>(shared_from_this()); }
    static void drop(gpointer held) { delete static_cast<std::shared_ptr<DrawnFramesWait>*>(held); }
    static DrawnFramesWait& of(gpointer held) { return **static_cast<std::shared_ptr<DrawnFramesWait>*>(held); }
    gpointer entry(std::size_t index) { return new WindowEntry{shared_from_this(), index}; }
    static void dropEntry(gpointer entry, GClosure*) { delete static_cast<WindowEntry*>(entry); }

    static void pageRendered(GObject* view, GAsyncResult* result, gpointer held) {
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
            g_object_unref(value);
        }
        // A page that cannot run it (gone, or its web process ended) has nothing newer to show.
        if (error) g_error_free(error);
        DrawnFramesWait& wait = of(held);
        if (!wait.finished && --wait.pagesToRender == 0) wait.awaitFrames();
        drop(held);
    }

    static gboolean timedOut(gpointer held) {
        DrawnFramesWait& wait = of(held);
        wait.timeout = 0;
        wait.finish();
        return G_SOURCE_REMOVE;
    }

    // The windows arranged, the next frame of each, painted to the screen: the
    // frame clock's after-paint follows GDK's end of the paint. A window of
    // GTK's own widgets is drawn whole. A window with web views is not: its
    // views have painted what their pages show (above), and the frame paints
    // what else is due, the parts that moving a window uncovered among them.
    void awaitFrames() {
        if (arrange) std::exchange(arrange, nullptr)();
        for (std::size_t index = 0; index < windows.size(); ++index) {
            Watched& watched = windows[index];
            GtkWidget* widget = GTK_WIDGET(watched.window.get());
            GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
            if (!clock) {
                watched.done = true;  // not realized: nothing of it is on the screen
                continue;
            }
            watched.clock = GObjectPtr<GdkFrameClock>::retain(clock);
            watched.paintHandler =
                g_signal_connect_data(clock, "after-paint", G_CALLBACK(&DrawnFramesWait::afterPaint), entry(index),
                                      &DrawnFramesWait::dropEntry, GConnectFlags(0));
            if (watched.showsPages) {
                watched.drawn = true;
                gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
            } else {
                watched.drawHandler =
                    g_signal_connect_data(widget, "draw", G_CALLBACK(&DrawnFramesWait::windowDrawn), entry(index),
                                          &DrawnFramesWait::dropEntry, G_CONNECT_AFTER);
                gtk_widget_queue_draw(widget);
            }
        }
        finishWhenAllDone();
    }

    static gboolean windowDrawn(GtkWidget*, cairo_t*, gpointer entry) {
        const auto* at = static_cast<WindowEntry*>(entry);
        at->wait->windows[at->index].drawn = true;
        return FALSE;
    }

    static void afterPaint(GdkFrameClock*, gpointer entry) {
        const auto* at = static_cast<WindowEntry*>(entry);
        DrawnFramesWait& wait = *at->wait;
        Watched& painted = wait.windows[at->index];
        if (!painted.drawn) return;
        painted.done = true;
        wait.finishWhenAllDone();
    }

    void finishWhenAllDone() {
        if (std::all_of(windows.begin(), windows.end(), [](const Watched& watched) { return watched.done; })) finish();
    }

    void finish() {
        if (finished) return;
        finished = true;
        const auto keep = shared_from_this();
        if (arrange) std::exchange(arrange, nullptr)();  // out of time before the pages rendered
        g_cancellable_cancel(cancellable.get());
        if (timeout) g_source_remove(std::exchange(timeout, 0));
        for (Watched& watched : windows) {
            if (watched.drawHandler) g_signal_handler_disconnect(watched.window.get(), std::exchange(watched.drawHandler, 0));
            if (watched.paintHandler) g_signal_handler_disconnect(watched.clock.get(), std::exchange(watched.paintHandler, 0));
        }
        // Out of the frame clock's signal: what the caller does takes its time.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer done) -> gboolean {
                (*static_cast<std::function<void()>*>(done))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(drawn)),
            +[](gpointer done) { delete static_cast<std::function<void()>*>(done); });
    }

    std::function<void()> arrange;
    std::function<void()> drawn;
    std::vector<Watched> windows;
    GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    std::size_t pagesToRender = 0;
    guint timeout = 0;
    bool finished = false;
};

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

void whenWindowsHaveDrawn(const std::vector<GtkWindow*>& windows, std::function<void()> arrange,
                          std::chrono::milliseconds limit, std::function<void()> drawn) {
    std::vector<GtkWindow*> shown;
    for (GtkWindow* window : windows) {
        if (window && gtk_widget_get_visible(GTK_WIDGET(window))) shown.push_back(window);
    }
    std::make_shared<DrawnFramesWait>(std::move(arrange), std::move(drawn))->start(shown, limit);
}

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The part of the screen that `windows` cover, read now. Main thread.
std::variant<Surface, std::string> readScreen(const std::vector<GtkWindow*>& windows) {
    Display* display = x11Display();
    if (!display) return std::string("screenshots need an X11 display");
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
    if (left >= right || top >= bottom) return std::string("no window is showing");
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
    if (!image) return std::string("the screen could not be read");
    if (image->bits_per_pixel != 32) {
        XDestroyImage(image);
        return std::string("the screen's pixel format is not supported");
    }
    // 32-bit X pixels are B, G, R and an unused byte: cairo's RGB24, which
    // writes an opaque PNG.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    cairo_surface_flush(surface.get());
    unsigned char* pixels = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int row = 0; row < height; ++row) {
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(row) * stride,
                    image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line,
                    static_cast<std::size_t>(width) * 4);
    }
    XDestroyImage(image);
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

}  // namespace

void ScreenshotWriter::capture(const std::vector<GtkWindow*>& windows, std::string path,
                               std::function<void(std::optional<std::string> problem)> done) {
    auto read = readScreen(windows);
    // A failure too is answered on the encoder, behind the screenshots before it.
    std::optional<std::string> problem;
    Surface surface;
    if (auto* reason = std::get_if<std::string>(&read)) problem = std::move(*reason);
    else surface = std::move(std::get<Surface>(read));
    // The surface is this item's alone from here on.
    encoder->async([surface = std::shared_ptr<cairo_surface_t>(surface.release(), SurfaceDeleter()),
                    path = std::move(path), problem = std::move(problem), done = std::move(done)]() mutable {
        if (surface && cairo_surface_write_to_png(surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
            problem = "the screenshot could not be written to " + path;
        }
        surface.reset();
        done(std::move(problem));
    });
}

}  // namespace linux_host
