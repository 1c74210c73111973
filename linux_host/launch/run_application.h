#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "linux_host/webkit/webkit_bridged_web_view.h"

namespace linux_host {

// What a program built on this launch adds to it. The softphone itself adds
// nothing; the service-call benchmark's program adds its reference channel.
struct LaunchExtensions {
    // Script message handlers beyond the bridge's, given the run's data
    // directory for anything they keep. Main thread, once the view exists.
    std::function<void(WebKitUserContentManager*, WebKitWebView*, const std::filesystem::path& dataDirectory)>
        addMessageHandlers;
    // The bridge's message key, for test programs whose pages play a page
    // that has learnt it; the softphone always makes a fresh one.
    std::optional<std::string> fixedMessageKey;
    // Calls may also travel as one request each, for the benchmark that measures that transport.
    bool oneRequestCalls = false;
};

// The whole run: options, display, the phone's simulated services, the
// application with the delegate class named `delegateClassName`, and the main
// loop. Returns only when the options ask for no run (--help); otherwise it
// ends the program itself.
int runApplication(int argc, char** argv, const char* delegateClassName, const LaunchExtensions& extensions = {});

}  // namespace linux_host
