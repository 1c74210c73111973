#pragma once

#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace linux_host {

// On an X11 display without a window manager (our own virtual display), new
// windows all open at the top left corner. Lays `windows` out left to right,
// `gap` pixels apart, so that a capture shows each of them whole.
void arrangeSideBySide(const std::vector<GtkWindow*>& windows, int gap = 16);

// Writes the part of the X11 screen that `windows` cover (the visible ones)
// to a PNG file at `path`. Main thread. Gives the reason when it cannot.
std::optional<std::string> captureWindows(const std::vector<GtkWindow*>& windows, const std::string& path);

}  // namespace linux_host
