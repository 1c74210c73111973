/*
 * Sends each page line whole and escaped to the output callback, then cuts it to keptLineBytes for
 * the timeline and for a deque capped at keptLimit that drops its oldest line. lines() copies that
 * deque as JSON under the same mutex that add takes.
 */
#include "linux_host/system/page_console.h"

#include <utility>

#include "linux_host/system/log_escape.h"
#include "platform/timeline.h"

namespace linux_host {

namespace {

// Cut at a character's start, so that the kept text stays well-formed UTF-8.
std::string keptText(const std::string& text) {
    if (text.size() <= PageConsole::keptLineBytes) return text;
    std::size_t end = PageConsole::keptLineBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // Example: a 20000-byte ASCII line keeps 16384 bytes and ends in "… (3616 more bytes)".
    return text.substr(0, end) + "… (" + std::to_string(text.size() - end) + " more bytes)";
}

}  // namespace

PageConsole::PageConsole(std::function<void(const std::string&)> output) : output(std::move(output)) {}

std::string PageConsole::outputLine(std::string_view level, std::string_view text) {
    return "[page console." + std::string(level) + "] " + escapeLogValue(text);
}

void PageConsole::add(std::string_view level, const std::string& text) {
    if (output) output(outputLine(level, text));
    std::string cut = keptText(text);
    platform::recordOnTimeline(platform::timelinekind::console, [&] {
        return platform::JsonValue{{"level", level}, {"line", cut}};
    });
    // Only the store is locked; the output and timeline calls above run outside the mutex.
    platform::MutexLock lock(mutex);
    kept.push_back({std::string(level), std::move(cut)});
    if (kept.size() > keptLimit) kept.pop_front();
}

platform::JsonValue PageConsole::lines() const {
    platform::MutexLock lock(mutex);
    platform::JsonValue all = platform::JsonValue::array();
    for (const auto& line : kept) all.push_back({{"level", line.level}, {"line", line.text}});
    return all;
}

}  // namespace linux_host
