// The microphone dialog of --microphone ask on a display of its own, with the
// web shell, its web view and WebKit's mock microphone as the program makes
// them: the dialog names the page's origin, holds the page's request until
// the person answers, and the answer reaches the page. The test answers as a
// person would, by activating the dialog's buttons; the program itself has no
// way to answer it but the dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "linux_host/queues/glib_main_queue.h"
#include "linux_host/queues/thread_queue.h"
#include "linux_host/toolkit/toolkit.h"
#include "linux_host/ui/gtk_widget_view.h"
#include "linux_host/webkit/webkit_bridged_web_view.h"
#include "platform/mutex.h"
#include "platform/platform.h"
#include "tests/support/main_context_wait.h"
#include "tests/linux_host/webkit/test_display.h"
#include "tests/support/temporary_directory.h"

namespace {

using namespace std::chrono_literals;

const std::string microphonePage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Microphone</title></head><body><script>
'use strict';
navigator.mediaDevices.getUserMedia({ audio: true }).then((stream) => {
  console.log('microphone: ' + stream.getTracks().map((t) => t.kind + ' track from ' + t.label).join(', '));
  stream.getTracks().forEach((t) => t.stop());
}, (error) => console.log('microphone: rejected with ' + error.name));
</script></body></html>
)";

using test_support::openDisplay;

// Iterates the main context until `done` holds, or gives up after a while.
bool spinUntil(const std::function<bool()>& done) { return test_support::iterateUntil(nullptr, done, 60s); }

GtkMessageDialog* shownMessageDialog() {
    for (GtkWindow* window : linux_host::toolkit::toplevelWindows()) {
        if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window))) {
            return GTK_MESSAGE_DIALOG(window);
        }
    }
    return nullptr;
}

std::string dialogText(GtkMessageDialog* dialog) {
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// The person's answer, given to the dialog as they would give it.
struct Answer {
    const char* name;
    std::function<void(GtkMessageDialog*)> give;
    std::string pageLine;
};

// Activates the button for `response`, which must read `label`, as a click would.
std::function<void(GtkMessageDialog*)> press(int response, std::string label) {
    return [response, label](GtkMessageDialog* dialog) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
        ASSERT_TRUE(GTK_IS_BUTTON(button)) << label;
        EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(button))), label);
        ASSERT_TRUE(gtk_widget_is_visible(button) && gtk_widget_is_sensitive(button)) << label;
        gtk_widget_activate(button);
    };
}

void PrintTo(const Answer& answer, std::ostream* os) { *os << answer.name; }

class MicrophoneDialog : public ::testing::TestWithParam<Answer> {
protected:
    void SetUp() override {
        ASSERT_TRUE(openDisplay()) << "cannot start a virtual display (is Xvfb installed?)";
        test_support::writeFile(bundle.path() / "index.html", microphonePage);
        linux_host::BridgedWebViewConfiguration configuration;
        configuration.webDirectory = bundle.path();
        configuration.mainQueue = mainQueue;
        configuration.workQueue = queues.makeSerialQueue("bridge.work");
        configuration.console = [this](const std::string& line) {
            platform::MutexLock lock(mutex);
            lines.push_back(line);
        };
        configuration.microphone = linux_host::MicrophoneSetting::ask;
        configuration.mockCaptureDevices = true;
        shell = std::make_unique<linux_host::WebKitBridgedWebView>(std::move(configuration));
        window = GTK_WIDGET(linux_host::toolkit::newWindow());
        linux_host::toolkit::setWindowChild(GTK_WINDOW(window),
                                           std::dynamic_pointer_cast<linux_host::GtkWidgetView>(shell->view())->widget());
        gtk_window_present(GTK_WINDOW(window));
    }

    void TearDown() override {
        if (GtkMessageDialog* left = shownMessageDialog()) linux_host::toolkit::destroyWindow(GTK_WINDOW(left));
        if (window) linux_host::toolkit::destroyWindow(GTK_WINDOW(window));
        shell.reset();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    // The page's line about the microphone, once there is one.
    std::string microphoneLine() {
        platform::MutexLock lock(mutex);
        for (const auto& line : lines) {
            if (line.rfind("microphone: ", 0) == 0) return line;
        }
        return {};
    }

    std::string pageLines() {
        platform::MutexLock lock(mutex);
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }

    test_support::TemporaryDirectory bundle;
    std::shared_ptr<linux_host::GLibMainQueue> mainQueue = std::make_shared<linux_host::GLibMainQueue>();
    linux_host::ThreadQueueFactory queues;
    // The bridge checks that its view comes on the main queue's thread.
    platform::ScopedPlatformServices installed{{.mainQueue = mainQueue, .queues = &queues}};
    std::unique_ptr<linux_host::WebKitBridgedWebView> shell;
    GtkWidget* window = nullptr;
    platform::Mutex mutex;
    std::vector<std::string> lines GUARDED_BY(mutex);
};

TEST_P(MicrophoneDialog, NamesThePageAndItsAnswerReachesThePage) {
    shell->loadWebApplication();
    ASSERT_TRUE(spinUntil([] { return shownMessageDialog() != nullptr; })) << "no dialog\n" << pageLines();
    GtkMessageDialog* dialog = shownMessageDialog();
    EXPECT_EQ(dialogText(dialog), "app://bundle wants to use your microphone");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    // The request waits for the person, however long they take.
    for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(microphoneLine(), "") << pageLines();

    GetParam().give(dialog);
    ASSERT_TRUE(spinUntil([this] { return !microphoneLine().empty(); })) << "no answer in the page\n" << pageLines();
    EXPECT_EQ(microphoneLine(), GetParam().pageLine) << pageLines();
    EXPECT_EQ(shownMessageDialog(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MicrophoneDialog,
    ::testing::Values(Answer{"Allow", press(GTK_RESPONSE_ACCEPT, "Allow"),
                             "microphone: audio track from Mock audio device 1"},
                      Answer{"DontAllow", press(GTK_RESPONSE_REJECT, "Don't Allow"),
                             "microphone: rejected with NotAllowedError"},
                      Answer{"Closed", [](GtkMessageDialog* dialog) { gtk_window_close(GTK_WINDOW(dialog)); },
                             "microphone: rejected with NotAllowedError"}),
    [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

}  // namespace
