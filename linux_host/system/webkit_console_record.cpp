#include "linux_host/system/webkit_console_record.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace linux_host {
namespace {

constexpr std::string_view mark = "CONSOLE";

// JavaScriptCore's words for a message's source, type and level
// (ConsoleClient's message prefix), in the order it writes them.
constexpr std::array<std::string_view, 16> sources = {
    "XML", "JS", "NETWORK", "STORAGE", "APPCACHE", "RENDERING", "CSS", "SECURITY", "CONTENTBLOCKER", "MEDIA",
    "MEDIASOURCE", "WEBRTC", "ITPDEBUG", "PRIVATECLICKMEASUREMENT", "PAYMENTREQUEST", "OTHER"};
constexpr std::array<std::string_view, 13> types = {"CLEAR", "DIR",   "DIRXML", "TABLE",   "TRACE",
                                                    "STARTGROUP", "STARTGROUPCOLLAPSED", "ENDGROUP", "ASSERT",
                                                    "TIMING", "PROFILE", "PROFILEEND", "IMAGE"};
struct Level {
    std::string_view word;
    const char* level;
};
constexpr std::array<Level, 5> levels = {
    {{"LOG", "log"}, {"DEBUG", "debug"}, {"INFO", "info"}, {"WARN", "warn"}, {"ERROR", "error"}}};

// Takes the next word of `rest` when it is one of `words`.
template <typename Words>
std::optional<std::string_view> takeWord(std::string_view& rest, const Words& words) {
    if (rest.empty() || rest.front() != ' ') return std::nullopt;
    const std::string_view after = rest.substr(1);
    const std::string_view word = after.substr(0, after.find(' '));
    if (std::find(words.begin(), words.end(), word) == words.end()) return std::nullopt;
    rest = after.substr(word.size());
    return word;
}

// A trailing ":<number>" of `text`, taken off it.
std::optional<std::uint32_t> takePosition(std::string_view& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == text.size()) return std::nullopt;
    const std::string_view digits = text.substr(colon + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    text = text.substr(0, colon);
    return value;
}

// Where the mark starts: at the very start, or after "LOCATION: "; the mark
// is a word of its own.
std::optional<std::size_t> markAt(std::string_view text) {
    const auto isWord = [&](std::size_t at) {
        const std::size_t end = at + mark.size();
        return text.compare(at, mark.size(), mark) == 0 && (end == text.size() || text[end] == ' ');
    };
    if (isWord(0)) return 0;
    // The first line holds the location and the mark.
    const std::string_view firstLine = text.substr(0, text.find('\n'));
    for (auto at = firstLine.find(": CONSOLE"); at != std::string_view::npos; at = firstLine.find(": CONSOLE", at + 1)) {
        if (at > 0 && isWord(at + 2)) return at + 2;
    }
    return std::nullopt;
}

}  // namespace

std::string WebKitConsoleRecord::location() const {
    if (url.empty()) return {};
    std::string text = url;
    if (line > 0) text += ":" + std::to_string(line);
    if (column > 0) text += ":" + std::to_string(column);
    return text;
}

std::optional<WebKitConsoleRecord> parseWebKitConsoleRecord(std::string_view text) {
    const auto at = markAt(text);
    if (!at) return std::nullopt;
    WebKitConsoleRecord record;
    if (*at > 0) {
        std::string_view location = text.substr(0, *at - 2);
        const auto last = takePosition(location);
        const auto first = last ? takePosition(location) : std::nullopt;
        if (first) {
            record.line = *first;
            record.column = *last;
        } else if (last) {
            record.line = *last;
        }
        record.url = std::string(location);
    }
    std::string_view rest = text.substr(*at + mark.size());
    if (const auto source = takeWord(rest, sources)) record.source = std::string(*source);
    if (const auto type = takeWord(rest, types)) record.type = std::string(*type);
    record.level = "log";
    std::array<std::string_view, levels.size()> words;
    std::transform(levels.begin(), levels.end(), words.begin(), [](const Level& level) { return level.word; });
    if (const auto level = takeWord(rest, words)) {
        for (const auto& known : levels) {
            if (known.word == *level) record.level = known.level;
        }
    }
    // What follows is the message, after one space; a message made of no
    // arguments (console.trace()) has none.
    if (!rest.empty()) {
        if (rest.front() != ' ') return std::nullopt;
        record.message = std::string(rest.substr(1));
    }
    return record;
}

}  // namespace linux_host
