// The start-up benchmarks' floor: the least a GTK program does to show a
// page in a WebKitGTK web view. Built twice: against GTK 3 + WebKit2GTK 4.1,
// what the softphone is built on, and against GTK 4 + WebKitGTK 6.0. One
// window, one web view, the page loaded from its folder; nothing of the
// softphone's. What the page posts to
// `startupMark` is printed as a line on standard output.
//
// bare_webview --page DIR [--headless] [--webdriver]
//   --headless   a virtual display of its own when none is set, started as
//                the softphone starts its own, so that both pay the same
//   --webdriver  drivable by WebKitWebDriver, the minimal way: automation
//                allowed, the session given this one view
#include <gtk/gtk.h>
#if GTK_MAJOR_VERSION >= 4
#include <webkit/webkit.h>
#else
#include <webkit2/webkit2.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "linux_host/launch/virtual_display.h"

namespace {

GMainLoop* loop = nullptr;
WebKitWebView* view = nullptr;
bool viewGiven = false;

#if GTK_MAJOR_VERSION >= 4
void markPosted(WebKitUserContentManager*, JSCValue* message, gpointer) {
#else
void markPosted(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* message = webkit_javascript_result_get_js_value(result);
#endif
    char* text = jsc_value_to_string(message);
    const std::string line = std::string(text ? text : "") + "\n";
    g_free(text);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

WebKitWebView* createWebView(WebKitAutomationSession*, gpointer) {
    if (viewGiven) return nullptr;
    viewGiven = true;
    return view;
}

void automationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "bare_webview");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(createWebView), nullptr);
}

[[noreturn]] void fail(const std::string& message) {
    std::fputs(("bare_webview: " + message + "\n").c_str(), stderr);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path page;
    bool headless = false;
    bool webDriver = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
            page = std::filesystem::absolute(argv[++i]);
        } else if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--webdriver") == 0) {
            webDriver = true;
        } else {
            fail(std::string("unknown argument ") + argv[i] +
                 "\nusage: bare_webview --page DIR [--headless] [--webdriver]");
        }
    }
    if (page.empty()) fail("--page DIR is needed");

    static linux_host::VirtualDisplay display;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (headless && (!x11 || !*x11) && (!wayland || !*wayland)) {
        if (auto problem = linux_host::VirtualDisplay::start(display)) fail(*problem);
        display.useInThisProcess();
        setenv("GDK_BACKEND", "x11", 1);
    }
#if GTK_MAJOR_VERSION >= 4
    if (!gtk_init_check()) fail("cannot open a display");
#else
    if (!gtk_init_check(nullptr, nullptr)) fail("cannot open a display");
#endif

    WebKitWebContext* context = webkit_web_context_new();
#if GTK_MAJOR_VERSION < 4
    // WebKitGTK 6.0 always runs its web process in the sandbox, and so does
    // the softphone: the floor pays for it too.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
#endif
    WebKitUserContentManager* contentManager = webkit_user_content_manager_new();
#if GTK_MAJOR_VERSION >= 4
    webkit_user_content_manager_register_script_message_handler(contentManager, "startupMark", nullptr);
#else
    webkit_user_content_manager_register_script_message_handler(contentManager, "startupMark");
#endif
    g_signal_connect(contentManager, "script-message-received::startupMark", G_CALLBACK(markPosted), nullptr);
    if (webDriver) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automationStarted), nullptr);
#if GTK_MAJOR_VERSION >= 4
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            contentManager, "is-controlled-by-automation", TRUE, "network-session",
                                            webkit_web_context_get_network_session_for_automation(context), nullptr));
#else
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            contentManager, "is-controlled-by-automation", TRUE, nullptr));
#endif
    } else {
        view = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", contentManager, nullptr));
    }

    loop = g_main_loop_new(nullptr, FALSE);
    // Deleting a driver's session closes the view: the program is done.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) { g_main_loop_quit(loop); }), nullptr);
#if GTK_MAJOR_VERSION >= 4
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_child(window, GTK_WIDGET(view));
    const char* closing = "close-request";
#else
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    const char* closing = "delete-event";
#endif
    gtk_window_set_default_size(window, 390, 844);
    g_signal_connect(window, closing, G_CALLBACK(+[](GtkWindow*, gpointer) -> gboolean {
                         g_main_loop_quit(loop);
                         return TRUE;
                     }),
                     nullptr);
    // Loading first lets WebKit start its processes before the window is
    // drawn, as the softphone does.
    gchar* uri = g_filename_to_uri((page / "index.html").c_str(), nullptr, nullptr);
    webkit_web_view_load_uri(view, uri);
    g_free(uri);
    gtk_window_present(window);

    g_main_loop_run(loop);
    display.stop();
    std::_Exit(0);
}
