// Where each record of the processes' standard error goes: WebKit's console
// messages to the page's console (with their place when they are not the
// console's own methods'), the program's own lines and fatal errors to the
// terminal, everything else to the run's log.
#include "linux_host/system/output_routing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using linux_host::OutputRouting;
using Destination = OutputRouting::Destination;

// Console records lose their location prefix, except JS errors, whose location is appended in
// parentheses. The level is the lowercased word after CONSOLE, and JS ERROR and SECURITY ERROR
// both give error. Records that are not console messages keep their text as written and go to the
// terminal or to the log.
TEST(OutputRouting, EachRecordGoesWhereItBelongs) {
    // record is the whole text as read; level and text are checked only for the page console.
    const struct {
        const char* record;
        Destination destination;
        const char* level;
        const char* text;
    } cases[] = {
        {"app://bundle/index.html:3:12: CONSOLE LOG console echo: 1 {\"a\":2}\n", Destination::pageConsole, "log",
         "console echo: 1 {\"a\":2}"},
        {"app://bundle/worker.js:3:14: CONSOLE ERROR worker\nerror\n", Destination::pageConsole, "error",
         "worker\nerror"},
        {"app://bundle/throws.js:3:7: CONSOLE JS ERROR TypeError: boom\n", Destination::pageConsole, "error",
         "TypeError: boom (app://bundle/throws.js:3:7)"},
        {"CONSOLE JS ERROR Unhandled Promise Rejection: Error: no\n", Destination::pageConsole, "error",
         "Unhandled Promise Rejection: Error: no"},
        {"CONSOLE SECURITY ERROR Origin app://bundle is not allowed by Access-Control-Allow-Origin.\n",
         Destination::pageConsole, "error", "Origin app://bundle is not allowed by Access-Control-Allow-Origin."},
        {"softphone: the web view's web process was killed\n", Destination::terminal, "", ""},
        {"debug [com.dornavix.phone:CallService] ensureRecordingsDirectory: created=/tmp/x\n", Destination::terminal,
         "", ""},
        {"Queue check failed: f (a.cpp:3) must run on queue \"main\"\n", Destination::terminal, "", ""},
        {"bwrap: No permissions to creating new namespace\n", Destination::terminal, "", ""},
        {"\n(softphone:12): GLib-ERROR **: 00:00:00.000: out of memory\n", Destination::terminal, "", ""},
        {"terminate called after throwing an instance of 'std::bad_alloc'\n  what():  std::bad_alloc\n",
         Destination::terminal, "", ""},
        {"\n** (WebKitWebProcess:2): WARNING **: 00:44:48.493: Can't connect to a11y bus\n", Destination::log, "", ""},
        {"ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default\n", Destination::log, "", ""},
        {"0:00:00.1 123 0x55 WARN basesrc gstbasesrc.c:3127:gst_base_src_loop: error: Internal data stream error.\n",
         Destination::log, "", ""},
        {"RemoteInspector failed to connect to inspector server at: 127.0.0.1:1: refused\n", Destination::log, "", ""},
        {"debug [not ours\n", Destination::log, "", ""},
        {"0: global code(app://bundle/a.html:7:14)\n", Destination::log, "", ""},  // no trace before it
    };
    for (const auto& c : cases) {
        // A fresh routing object for each case, so no trace state carries from one case into the
        // next.
        OutputRouting routing;
        const auto routed = routing.route(c.record);
        EXPECT_EQ(routed.destination, c.destination) << c.record;
        // For the other destinations, the level is not checked and the text must be the record
        // unchanged, trailing newline included.
        if (c.destination == Destination::pageConsole) {
            EXPECT_EQ(routed.level, c.level) << c.record;
            EXPECT_EQ(routed.text, c.text) << c.record;
        } else {
            // As written, for the terminal and the log.
            EXPECT_EQ(routed.text, c.record);
        }
    }
}

// A TRACE record starts a state in the routing object: the numbered frames that follow go to the
// page console at level log, without their trailing newline.
TEST(OutputRouting, ATracesFramesFollowItToThePagesConsole) {
    OutputRouting routing;
    EXPECT_EQ(routing.route("app://bundle/a.html:7:14: CONSOLE TRACE traced\n").text, "traced");
    for (const char* frame : {"0: f(app://bundle/a.html:7:14)\n", "1: global code(app://bundle/a.html:9:1)\n"}) {
        const auto routed = routing.route(frame);
        EXPECT_EQ(routed.destination, Destination::pageConsole) << frame;
        EXPECT_EQ(routed.level, "log");
        // Adding the newline back shows that the frame's text is otherwise unchanged.
        EXPECT_EQ(routed.text + "\n", frame);
    }
    // The trace ends with the first record that is not one of its frames.
    EXPECT_EQ(routing.route("ALSA lib pcm.c:1: x\n").destination, Destination::log);
    // Once a record that is not a frame has ended the trace, a frame-shaped record goes to the log
    // again.
    EXPECT_EQ(routing.route("2: g(app://bundle/a.html:1:1)\n").destination, Destination::log);
}

}  // namespace
