#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "linux_host/launch/virtual_display.h"
#include "linux_host/toolkit/toolkit.h"

namespace test_support {

// WebKit's caches (and the folders its sandbox leaves) in a folder of the test
// program's own, gone when it ends, as the program keeps them in its data folder.
inline void usePrivateCacheFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/softphone-test-cache-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return;
    setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    static const std::string made = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
}

// A virtual display of the test's own (chosen by the X server, so that tests
// running at once never take the same one), and GTK on it, as the program
// starts them with --headless. Opened once for the test program.
inline bool openDisplay() {
    static linux_host::VirtualDisplay display;
    static const bool opened = []() -> bool {
        usePrivateCacheFolder();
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
