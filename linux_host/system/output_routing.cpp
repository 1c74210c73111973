#include "linux_host/system/output_routing.h"

#include <algorithm>
#include <array>

#include "linux_host/system/webkit_console_record.h"

namespace linux_host {
namespace {

// A line the program itself writes: its own notes, its log without the
// journal ("LEVEL [subsystem:category] ..."), a failed queue check.
bool isProgramLine(std::string_view text) {
    for (std::string_view start : {"softphone: ", "Queue check failed: "}) {
        if (text.starts_with(start)) return true;
    }
    for (std::string_view level : {"debug", "info", "notice", "error", "fault"}) {
        if (!text.starts_with(level) || text.substr(level.size(), 2) != " [") continue;
        const auto close = text.find("] ", level.size());
        const auto lineEnd = text.find('\n');
        return close != std::string_view::npos && close < lineEnd;
    }
    return false;
}

// What a user must see to get the program running at all: a fatal GLib
// error or an uncaught C++ exception ends the process that wrote it, and
// bubblewrap's refusal leaves the web view without a web process.
bool mustBeSeen(std::string_view text) {
    const std::size_t start = text.find_first_not_of('\n');
    if (start == std::string_view::npos) return false;
    const std::string_view first = text.substr(start, text.find('\n', start) - start);
    return first.starts_with("bwrap: ") || first.starts_with("terminate called ") ||
           first.find("ERROR **: ") != std::string_view::npos;
}

// "N: function(URL:LINE:COLUMN)", one frame of a console.trace().
bool isTraceFrame(std::string_view text) {
    const auto colon = text.find(": ");
    if (colon == 0 || colon == std::string_view::npos) return false;
    if (!std::all_of(text.begin(), text.begin() + static_cast<long>(colon), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return text.find('\n') == std::string_view::npos && text.ends_with(")") && text.find('(') != std::string_view::npos;
}

}  // namespace

OutputRouting::Routed OutputRouting::route(std::string_view record) {
    std::string_view text = record;
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (inTrace && isTraceFrame(text)) return {trace.destination, trace.level, std::string(text)};
    inTrace = false;
    if (const auto console = parseWebKitConsoleRecord(text)) {
        Routed routed{Destination::pageConsole, console->level, console->message, console->source};
        if (!console->fromConsoleMethod() && !console->url.empty()) {
            routed.text += " (" + console->location() + ")";
        }
        if (console->type == "TRACE") {
            inTrace = true;
            trace = routed;
        }
        return routed;
    }
    if (isProgramLine(text) || mustBeSeen(text)) return {Destination::terminal, {}, std::string(record)};
    return {Destination::log, {}, std::string(record)};
}

}  // namespace linux_host
