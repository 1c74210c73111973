// WebKit's console messages as its web process writes them: every kind the
// page can cause, read into level, source, place and message; anything else
// is not one.
#include "linux_host/system/webkit_console_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using linux_host::parseWebKitConsoleRecord;

TEST(WebKitConsoleRecord, ReadsEachKindOfMessageTheWebProcessWrites) {
    const struct {
        const char* written;
        // source is the word between CONSOLE and the level (JS, SECURITY, MEDIA, NETWORK), and it
        // stays empty for the console's own methods.
        const char* source;
        // type holds a console method word such as TRACE or ASSERT. When no level follows it, as
        // in "CONSOLE TRACE", the level reads as "log".
        const char* type;
        const char* level;
        const char* url;
        // line and column read 0 when the written line gives none, as for "[native code]" or a
        // line that starts with the mark itself.
        unsigned line;
        unsigned column;
        const char* message;
    } cases[] = {
        // The console's own methods, in a document and in a worker.
        {"app://bundle/index.html:3:12: CONSOLE LOG top log [object Object] 42", "", "", "log",
         "app://bundle/index.html", 3, 12, "top log [object Object] 42"},
        {"app://bundle/worker.js:2:13: CONSOLE WARN worker warn", "", "", "warn", "app://bundle/worker.js", 2, 13,
         "worker warn"},
        {"app://bundle/w.js:3:14: CONSOLE ERROR a\nmessage over\nlines", "", "", "error", "app://bundle/w.js", 3, 14,
         "a\nmessage over\nlines"},
        {"user-script:1:1:161: CONSOLE INFO from a user script", "", "", "info", "user-script:1", 1, 161,
         "from a user script"},
        {"[native code]: CONSOLE DEBUG in a frame", "", "", "debug", "[native code]", 0, 0, "in a frame"},
        // Uncaught exceptions, with where they were thrown; rejections, without.
        {"http://127.0.0.1:8765/throws.js:3:7: CONSOLE JS ERROR TypeError: null is not an object (evaluating 'null.x')",
         "JS", "", "error", "http://127.0.0.1:8765/throws.js", 3, 7,
         "TypeError: null is not an object (evaluating 'null.x')"},
        {"CONSOLE JS ERROR Unhandled Promise Rejection: Error: rejected", "JS", "", "error", "", 0, 0,
         "Unhandled Promise Rejection: Error: rejected"},
        // WebKit's own.
        {"CONSOLE SECURITY ERROR Origin app://bundle is not allowed by Access-Control-Allow-Origin. Status code: 200",
         "SECURITY", "", "error", "", 0, 0,
         "Origin app://bundle is not allowed by Access-Control-Allow-Origin. Status code: 200"},
        {"app://bundle/a.html:12:6: CONSOLE MEDIA WARN no supported source", "MEDIA", "", "warn",
         "app://bundle/a.html", 12, 6, "no supported source"},
        {"app://bundle/a.html:9: CONSOLE NETWORK ERROR only a line", "NETWORK", "", "error", "app://bundle/a.html", 9,
         0, "only a line"},
        // The console's other methods: a type, and a level only where it is not a plain log's.
        {"app://bundle/a.html:7:14: CONSOLE TRACE traced", "", "TRACE", "log", "app://bundle/a.html", 7, 14, "traced"},
        {"app://bundle/a.html:8:15: CONSOLE ASSERT ERROR asserted", "", "ASSERT", "error", "app://bundle/a.html", 8, 15,
         "asserted"},
        {"CONSOLE TRACE", "", "TRACE", "log", "", 0, 0, ""},
        {"CONSOLE LOG ", "", "", "log", "", 0, 0, ""},
        // A message that itself reads like a mark.
        {"app://bundle/a.js:1:1: CONSOLE LOG CONSOLE ERROR x: CONSOLE LOG y", "", "", "log", "app://bundle/a.js", 1, 1,
         "CONSOLE ERROR x: CONSOLE LOG y"},
    };
    // ASSERT_TRUE ends the test at the first line that fails to parse, before record is
    // dereferenced. Every check streams the written line, so a failure names its case.
    for (const auto& c : cases) {
        const auto record = parseWebKitConsoleRecord(c.written);
        ASSERT_TRUE(record) << c.written;
        EXPECT_EQ(record->source, c.source) << c.written;
        EXPECT_EQ(record->type, c.type) << c.written;
        EXPECT_EQ(record->level, c.level) << c.written;
        EXPECT_EQ(record->url, c.url) << c.written;
        EXPECT_EQ(record->line, c.line) << c.written;
        EXPECT_EQ(record->column, c.column) << c.written;
        EXPECT_EQ(record->message, c.message) << c.written;
        // fromConsoleMethod() must be true exactly for the rows whose source is empty, for example
        // true for "CONSOLE TRACE" and false for "CONSOLE JS ERROR".
        EXPECT_EQ(record->fromConsoleMethod(), std::string(c.source).empty()) << c.written;
    }
}

TEST(WebKitConsoleRecord, SaysWhereAsFarAsItIsKnown) {
    const struct {
        const char* written;
        const char* location;
    } cases[] = {
        {"app://bundle/x.js:3:7: CONSOLE JS ERROR e", "app://bundle/x.js:3:7"},
        {"app://bundle/x.js:3: CONSOLE JS ERROR e", "app://bundle/x.js:3"},
        {"http://127.0.0.1:8080/: CONSOLE JS ERROR e", "http://127.0.0.1:8080/"},
        {"CONSOLE JS ERROR e", ""},
    };
    for (const auto& c : cases) {
        const auto record = parseWebKitConsoleRecord(c.written);
        ASSERT_TRUE(record) << c.written;
        EXPECT_EQ(record->location(), c.location) << c.written;
    }
}

// Each line here must be refused. The cases are a line with no mark, a mark joined to its
// neighbour ("CONSOLELOG", "CONSOLEX"), a place not followed by ": " ("x:CONSOLE"), and a place
// split over two lines. The empty string is refused as well.
TEST(WebKitConsoleRecord, AnythingElseIsNotAConsoleMessage) {
    for (const char* written : {
             "",
             "\n** (WebKitWebProcess:2): WARNING **: 00:44:48.493: Can't connect to a11y bus",
             "ALSA lib confmisc.c:855:(parse_card) cannot find card '0'",
             "0: global code(app://bundle/a.html:7:14)",
             "CONSOLELOG joined to its mark",
             "some text: CONSOLEX LOG y",
             "x:CONSOLE LOG glued to its place",
             "a place\non a line of its own: CONSOLE LOG y",
         }) {
        // The parser's result is tested as a bool, so an empty result is what counts as "not a
        // console message".
        EXPECT_FALSE(parseWebKitConsoleRecord(written)) << written;
    }
}

}  // namespace
