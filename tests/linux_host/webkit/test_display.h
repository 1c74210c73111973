#pragma once

#include <cstdlib>

#include "linux_host/launch/virtual_display.h"
#include "linux_host/toolkit/toolkit.h"

namespace test_support {

// A virtual display of the test's own (chosen by the X server, so that tests
// running at once never take the same one), and GTK on it, as the program
// starts them with --headless. Opened once for the test program.
inline bool openDisplay() {
    static linux_host::VirtualDisplay display;
    static const bool opened = []() -> bool {
        if (linux_host::VirtualDisplay::start(display)) return false;
        display.useInThisProcess();
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        linux_host::toolkit::setRenderingDefaults();
        return linux_host::toolkit::initialise();
    }();
    return opened;
}

}  // namespace test_support
