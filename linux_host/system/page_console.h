#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/mutex.h"

namespace linux_host {

// The web application's console: each line the page logs, with its level,
// goes to the program's output marked as the page's (so that it reads apart
// from the program's own lines), onto the run's timeline, and into a store a
// test reads back. The page decides how much it logs: the store keeps only
// the latest lines, and the store and the timeline cut very long ones.
class PageConsole {
public:
    static constexpr std::size_t keptLimit = 5000;
    // A longer line, kept or on the timeline, ends in a note of how much was
    // left out; the output gets it whole.
    static constexpr std::size_t keptLineBytes = 16 * 1024;

    // `output` takes one finished line, without its break.
    explicit PageConsole(std::function<void(const std::string&)> output);

    // The line as the program's output shows it: "[page console.<level>] <text>",
    // the text escaped as log values are.
    static std::string outputLine(std::string_view level, std::string_view text);

    // Any thread. `level` is one of the console's ("log", "info", "warn", "error", "debug").
    void add(std::string_view level, const std::string& text);
    // The kept lines, oldest first: [{level, line}]. Any thread.
    platform::JsonValue lines() const;

private:
    struct Line {
        std::string level;
        std::string text;
    };

    std::function<void(const std::string&)> output;
    mutable platform::Mutex mutex;
    std::deque<Line> kept GUARDED_BY(mutex);
};

}  // namespace linux_host
