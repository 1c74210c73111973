#pragma once

// WebKitGTK 2.50 on GTK 3 paints a frame it got in shared memory (what the
// web process sends when the machine has no DRM render node: virtual displays,
// containers, CI) upside down into place: it flips the y axis about the
// frame's height, then fills the rectangle that gdk_cairo_get_clip_rectangle
// gave its draw handler, unflipped. What it fills is the mirror image of the
// clip, so only a redraw of the whole view comes out right; an element
// screenshot, or GTK redrawing the part of the window a page changed or a
// window uncovered, leaves stale or black rows behind.
//
// webkit_clip_rectangle.cpp defines gdk_cairo_get_clip_rectangle in the
// program (softphone_toolkit links it, and exports the symbol so that
// WebKit's call binds to it). For calls from libwebkit2gtk alone it answers
// the clip widened to hold its mirror image; the cairo clip itself still
// bounds what is painted, so nothing outside it changes. Everyone else gets
// GDK's answer untouched. Main thread, as GTK's drawing.
#include <gdk/gdk.h>

namespace linux_host::toolkit {

// `clip`, widened vertically to hold its mirror image about any height a
// window can have: WebKit's draw handler does not say which it flips about.
GdkRectangle clipHoldingItsMirrorImage(const GdkRectangle& clip);

}  // namespace linux_host::toolkit
