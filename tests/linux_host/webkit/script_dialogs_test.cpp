// The page's beforeunload question with nobody at the screen, on a display of
// its own with a real web view: WebKit asks only once the person has used the
// page, so a click, handed to the web view as GTK hands on the person's, comes
// first. Left to WebKit's own dialog, the reload would wait for ever. The other
// dialogs need no click: tests/end_to_end/script_dialogs_test.cpp has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "linux_host/queues/glib_main_queue.h"
#include "linux_host/queues/thread_queue.h"
#include "linux_host/toolkit/toolkit.h"
#include "linux_host/ui/gtk_widget_view.h"
#include "linux_host/webkit/webkit_bridged_web_view.h"
#include "platform/mutex.h"
#include "platform/platform.h"
#include "platform/timeline.h"
#include "tests/support/main_context_wait.h"
#include "tests/linux_host/webkit/test_display.h"
#include "tests/support/temporary_directory.h"

namespace {

using namespace std::chrono_literals;

// Asks before it goes; a click reloads it, and each load counts itself.
const std::string leavingPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Leaving</title></head>
<body style="margin: 0"><div style="width: 100vw; height: 100vh"></div><script>
'use strict';
const loads = Number(sessionStorage.getItem('loads') || 0) + 1;
sessionStorage.setItem('loads', String(loads));
addEventListener('beforeunload', (event) => { event.preventDefault(); event.returnValue = 'Leave the call?'; });
addEventListener('click', () => location.reload());
addEventListener('load', () => console.log('load ' + loads));
</script></body></html>
)";

using test_support::openDisplay;

// Keeps every timeline event in the order it arrived. The mutex lets the test thread read `events`
// while another thread may still be recording. The UUID argument is dropped, because the test
// compares only each event's kind and fields.
struct RecordedTimeline final : platform::Timeline {
    void record(std::string_view kind, platform::JsonValue fields, const std::optional<platform::UUID>&) override {
        platform::MutexLock lock(mutex);
        events.emplace_back(std::string(kind), std::move(fields));
    }
    platform::Mutex mutex;
    std::vector<std::pair<std::string, platform::JsonValue>> events GUARDED_BY(mutex);
};

class ScriptDialogsOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // openDisplay starts the virtual display and GTK once for the whole test program. Without
        // a display, no widget could be realised, so the test stops here rather than failing later
        // inside GTK.
        ASSERT_TRUE(openDisplay()) << "cannot start a virtual display (is Xvfb installed?)";
        // The page has to be in the folder before the configuration points webDirectory at it, so
        // that the first load finds index.html.
        test_support::writeFile(bundle.path() / "index.html", leavingPage);
        linux_host::BridgedWebViewConfiguration configuration;
        configuration.webDirectory = bundle.path();
        configuration.mainQueue = mainQueue;
        configuration.workQueue = queues.makeSerialQueue("bridge.work");
        // The console callback may be called away from the test thread, so each line is stored
        // under `mutex`. has() and allLines() read the lines under the same lock.
        configuration.console = [this](const std::string& line) {
            platform::MutexLock lock(mutex);
            lines.push_back(line);
        };
        // With nobody at the screen, the test expects the bridge to answer beforeunload itself
        // with "leave". Otherwise WebKit's own dialog would hold the reload.
        configuration.someoneAtScreen = false;
        shell = std::make_unique<linux_host::WebKitBridgedWebView>(std::move(configuration));
        // The window is sized and presented so the web view gets an allocation and a GdkWindow.
        // click() needs both: the allocation for its coordinates, and the GdkWindow as the event's
        // window.
        window = GTK_WIDGET(linux_host::toolkit::newWindow());
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        linux_host::toolkit::setWindowChild(GTK_WINDOW(window),
                                           std::dynamic_pointer_cast<linux_host::GtkWidgetView>(shell->view())->widget());
        gtk_window_present(GTK_WINDOW(window));
    }

    // The window goes before the web view. The loop then runs every pending main-context source,
    // so callbacks queued during destruction run while the fixture's queues and services still
    // exist.
    void TearDown() override {
        if (window) linux_host::toolkit::destroyWindow(GTK_WINDOW(window));
        shell.reset();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    bool has(const std::string& line) {
        platform::MutexLock lock(mutex);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::string allLines() {
        platform::MutexLock lock(mutex);
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }

    // A press and release of the first button in the middle of the web view, as GTK hands the person's on.
    void click() {
        GtkWidget* view = std::dynamic_pointer_cast<linux_host::GtkWidgetView>(shell->view())->widget();
        GdkWindow* surface = gtk_widget_get_window(view);
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            // The window is referenced here because gdk_event_free releases the event's window.
            // Without this reference, freeing the event would drop a reference the widget's
            // GdkWindow still needs.
            event->button.window = GDK_WINDOW(g_object_ref(surface));
            event->button.time = GDK_CURRENT_TIME;
            // The click lands at the centre of the allocation. For example, an allocation of 400
            // by 300 gives x 200 and y 150.
            event->button.x = gtk_widget_get_allocated_width(view) / 2.0;
            event->button.y = gtk_widget_get_allocated_height(view) / 2.0;
            event->button.button = 1;
            gdk_event_set_device(event, pointer);
            // The event is delivered synchronously through GTK's normal dispatch, as a real click
            // would be. WebKit therefore sees the page as used before the reload asks its
            // question.
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
    }

    test_support::TemporaryDirectory bundle;
    // Members are destroyed in reverse order. `installed` is built after the queues and timeline
    // it refers to and is removed before them. `shell`, declared after `installed`, is destroyed
    // while the services are still installed.
    std::shared_ptr<linux_host::GLibMainQueue> mainQueue = std::make_shared<linux_host::GLibMainQueue>();
    linux_host::ThreadQueueFactory queues;
    RecordedTimeline timeline;
    platform::ScopedPlatformServices installed{{.mainQueue = mainQueue, .queues = &queues, .timeline = &timeline}};
    std::unique_ptr<linux_host::WebKitBridgedWebView> shell;
    GtkWidget* window = nullptr;
    platform::Mutex mutex;
    std::vector<std::string> lines GUARDED_BY(mutex);
};

TEST_F(ScriptDialogsOnScreen, BeforeUnloadAfterTheUsersClickLeavesThePageWithALine) {
    shell->loadWebApplication();
    // The wait turns the default main context for up to 60 seconds, because the web view's work
    // arrives through it. On failure, every console line is printed.
    ASSERT_TRUE(test_support::iterateUntil(nullptr, [this] { return has("load 1"); }, 60s)) << allLines();
    click();
    // sessionStorage survives a reload within the same tab, so "load 2" appears only once the page
    // has reloaded after the click.
    ASSERT_TRUE(test_support::iterateUntil(nullptr, [this] { return has("load 2"); }, 60s)) << allLines();
    EXPECT_TRUE(has("⚡️  beforeunload answered: leave")) << allLines();
    // The lock is held for the rest of the test while the recorded events are read.
    platform::MutexLock lock(timeline.mutex);
    std::vector<platform::JsonValue> dialogs;
    for (const auto& [kind, fields] : timeline.events) {
        if (kind == platform::timelinekind::dialog) dialogs.push_back(fields);
    }
    // Exactly one dialog event is expected. A second beforeunload, or any other dialog, would fail
    // the comparison.
    EXPECT_EQ(dialogs, (std::vector<platform::JsonValue>{{{"dialog", "beforeunload"}, {"answer", "leave"}}}));
}

}  // namespace
