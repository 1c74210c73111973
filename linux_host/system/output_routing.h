#pragma once

#include <string>
#include <string_view>

namespace linux_host {

// Where one record of what the program's processes write to standard error
// (output_records.h) belongs:
// - the page's console: WebKit's console messages (webkit_console_record.h),
//   of every document and worker of the page, WebKit's own among them, and
//   the frames of a console.trace() that follow it;
// - the terminal: the program's own lines, and what no one can do without
//   (a fatal GLib error, the sandbox refusing to start);
// - the run's log: the rest, the chatter of WebKit's helpers, GLib's
//   warnings, the sound system, GStreamer.
class OutputRouting {
public:
    enum class Destination { pageConsole, terminal, log };

    struct Routed {
        Destination destination;
        // For the page's console: its level and text.
        std::string level;
        std::string text;
        // For WebKit's own console messages, its word for their source
        // (webkit_console_record.h); empty for the page's console methods.
        std::string source = {};
    };

    // Records in the order they were written.
    Routed route(std::string_view record);

private:
    // The route of the console.trace() whose frames may follow, if any.
    bool inTrace = false;
    Routed trace{Destination::pageConsole, {}, {}};
};

}  // namespace linux_host
