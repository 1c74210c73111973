#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch.h"

typedef struct _GtkWindow GtkWindow;

namespace linux_host {

// On an X11 display without a window manager (our own virtual display), new
// windows all open at the top left corner. Lays `windows` out left to right,
// `gap` pixels apart, so that a capture shows each of them whole.
void arrangeSideBySide(const std::vector<GtkWindow*>& windows, int gap = 16);

// Calls `drawn` once each shown window of `windows` has painted what it
// shows now to the screen: first the pages of its web views render what they
// show (a change made just before this call among it), then `arrange` (if
// any) places the windows, then each window paints a frame (a window just
// shown, or uncovered by a move, is whole on the screen then). Once `limit`
// has passed it calls `drawn` anyway: a page that never renders still gets
// its picture. Main thread; `arrange` and `drawn` run on it.
void whenWindowsHaveDrawn(const std::vector<GtkWindow*>& windows, std::function<void()> arrange,
                          std::chrono::milliseconds limit, std::function<void()> drawn);

// Screenshots of the part of the X11 screen that `windows` cover (the
// visible ones), written as PNG files. `capture` reads the screen at once, on
// the main thread, so that the picture is what the windows show then; the
// PNG is encoded and written on `encoder`, a serial queue, so that the main
// loop does not. Each `done` gets nothing or the reason there is no file, on
// `encoder`, in the order the screenshots were taken.
class ScreenshotWriter {
public:
    explicit ScreenshotWriter(std::shared_ptr<platform::DispatchQueue> encoder) : encoder(std::move(encoder)) {}

    // Main thread.
    void capture(const std::vector<GtkWindow*>& windows, std::string path,
                 std::function<void(std::optional<std::string> problem)> done);

private:
    std::shared_ptr<platform::DispatchQueue> encoder;
};

}  // namespace linux_host
