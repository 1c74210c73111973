// The draw-clip compensation for WebKitGTK 2.50 on GTK 3 (see the header):
// gdk_cairo_get_clip_rectangle, defined here so that the dynamic linker binds
// libwebkit2gtk's call to it instead of to GDK's.
#include "linux_host/toolkit/webkit_clip_rectangle.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace linux_host::toolkit {
namespace {

// X11 gives no window more than this many rows; nor does any other display in practice.
constexpr int tallestWindow = 1 << 15;

using ClipRectangleFunction = gboolean (*)(cairo_t*, GdkRectangle*);

ClipRectangleFunction gdkClipRectangle() {
    static const auto function = reinterpret_cast<ClipRectangleFunction>(dlsym(RTLD_NEXT, "gdk_cairo_get_clip_rectangle"));
    return function;
}

// Whether the code at `address` is libwebkit2gtk's, looked up once per caller.
bool isWebKitCode(const void* address) {
    static std::mutex mutex;
    static std::unordered_map<const void*, bool> known;
    std::lock_guard lock(mutex);
    if (const auto found = known.find(address); found != known.end()) return found->second;
    Dl_info info{};
    const bool webKit = dladdr(address, &info) && info.dli_fname && std::strstr(info.dli_fname, "/libwebkit2gtk-");
    known.emplace(address, webKit);
    return webKit;
}

}  // namespace

GdkRectangle clipHoldingItsMirrorImage(const GdkRectangle& clip) {
    // Flipped about a height H, rows [y, y + h) land on [H - y - h, H - y):
    // for every H up to the tallest window, within these.
    const int top = std::min(clip.y, -(clip.y + clip.height));
    const int bottom = std::max(clip.y + clip.height, tallestWindow - clip.y);
    return {clip.x, top, clip.width, bottom - top};
}

}  // namespace linux_host::toolkit

extern "C" __attribute__((visibility("default"), noinline)) gboolean gdk_cairo_get_clip_rectangle(cairo_t* cr,
                                                                                                 GdkRectangle* rect) {
    const auto real = linux_host::toolkit::gdkClipRectangle();
    if (!real) return FALSE;
    GdkRectangle clip{};
    const gboolean clipped = real(cr, &clip);
    if (clipped && linux_host::toolkit::isWebKitCode(__builtin_return_address(0))) {
        clip = linux_host::toolkit::clipHoldingItsMirrorImage(clip);
    }
    if (rect) *rect = clip;
    return clipped;
}
