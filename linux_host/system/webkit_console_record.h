#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace linux_host {

// One console message as WebKit's web process writes it to its standard
// error when its settings ask it to (enable-write-console-messages-to-stdout):
//   [URL[:LINE[:COLUMN]]: ]CONSOLE[ SOURCE][ TYPE][ LEVEL] MESSAGE
// SOURCE is absent for the console's own methods ("JS" for uncaught
// exceptions and unhandled rejections, "SECURITY" for CORS and CSP, "MEDIA",
// "NETWORK", ...); TYPE names a method other than log ("TRACE", "ASSERT",
// "TABLE", ...). The message runs to the end of the write, line breaks and all.
struct WebKitConsoleRecord {
    // Empty for the console's own methods; else WebKit's word, as written.
    std::string source;
    // Empty for a plain log; else WebKit's word, as written.
    std::string type;
    // One of the page console's levels: "log", "info", "warn", "error", "debug".
    std::string level;
    // Where the message was made, when WebKit says: the script's address and
    // position (0 when not given).
    std::string url;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::string message;

    // Whether the console's own methods (console.log, ...) made it.
    bool fromConsoleMethod() const { return source.empty(); }
    // "URL:LINE:COLUMN" as far as known; empty without an address.
    std::string location() const;
};

// `text` without its final line break; nothing when it is not such a message.
std::optional<WebKitConsoleRecord> parseWebKitConsoleRecord(std::string_view text);

}  // namespace linux_host
