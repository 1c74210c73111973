#pragma once

// Everything that differs between toolkit versions, in one place; the rest of
// the host includes this header instead of GTK's or WebKit's own.
//
// The host is built on GTK 3 with WebKit2GTK 4.1: Debian builds WebKit's
// WebDriver input (element clicks, typing, pointer, key and wheel actions)
// into that flavour only. Going to GTK 4 with WebKitGTK 6.0 once it is built
// with WebDriver means changing this file, toolkit_x11.h and the libraries
// named in cmake/system_libraries.cmake. Main thread only, as GTK itself.
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "linux_host/gobject/gobject_ptr.h"

namespace linux_host::toolkit {

// Software rendering and no accessibility bus, unless the environment says
// otherwise: stable on virtual displays and in containers. WebKit keeps
// compositing and its DMA-BUF renderer: without compositing, or with frames
// in shared memory, a WebDriver screenshot of a page that has not changed
// since the last one never answers. Pages are painted by Skia on the CPU:
// with Mesa's software GL, WebKit 2.50's GPU painting threads beside the
// compositor's now and then crash the web process inside swrast_dri.so
// under load, and on a software renderer they buy nothing. Before `initialise`.
inline void setRenderingDefaults() {
    setenv("NO_AT_BRIDGE", "1", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

inline bool initialise() { return gtk_init_check(nullptr, nullptr); }

// A toplevel window. GTK owns it until `destroyWindow`.
inline GtkWindow* newWindow() { return GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)); }
inline void destroyWindow(GtkWindow* window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// GTK 3 makes widgets hidden and GTK 4 shown: what these add is shown, as
// GTK 4 would have it, and hiding stays a choice of the caller's.
inline void setWindowChild(GtkWindow* window, GtkWidget* child) {
    GtkWidget* current = gtk_bin_get_child(GTK_BIN(window));
    if (current == child) return;
    if (current) gtk_container_remove(GTK_CONTAINER(window), current);
    if (!child) return;
    gtk_container_add(GTK_CONTAINER(window), child);
    gtk_widget_show(child);
}

inline void appendToBox(GtkBox* box, GtkWidget* child) {
    gtk_container_add(GTK_CONTAINER(box), child);
    gtk_widget_show(child);
}

inline void removeFromBox(GtkBox* box, GtkWidget* child) { gtk_container_remove(GTK_CONTAINER(box), child); }

inline void attachToGrid(GtkGrid* grid, GtkWidget* child, int column, int row) {
    gtk_grid_attach(grid, child, column, row, 1, 1);
    gtk_widget_show(child);
}

inline GtkScrolledWindow* newScrolledWindow(GtkWidget* child) {
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroller), child);
    gtk_widget_show(child);
    return GTK_SCROLLED_WINDOW(scroller);
}

inline void setLabelWrap(GtkLabel* label, bool wrap) { gtk_label_set_line_wrap(label, wrap); }

inline void addCssClass(GtkWidget* widget, const char* name) {
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}
inline void removeCssClass(GtkWidget* widget, const char* name) {
    gtk_style_context_remove_class(gtk_widget_get_style_context(widget), name);
}
inline bool hasCssClass(GtkWidget* widget, const char* name) {
    return gtk_style_context_has_class(gtk_widget_get_style_context(widget), name);
}

// A style sheet for every window of the default display.
inline bool addStyleSheet(const char* css) {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return false;
    const auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return true;
}

// Tells assistive technology that a button stands pressed (lit) or not.
inline void announcePressed(GtkWidget* button, bool pressed) {
    if (AtkObject* accessible = gtk_widget_get_accessible(button)) {
        atk_object_notify_state_change(accessible, ATK_STATE_PRESSED, pressed);
    }
}

// Closing the window only hides it.
inline void hideOnClose(GtkWindow* window) {
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
}

// The person closes the window: `handler(data)` runs instead, and the window
// stays. `data` must outlive the window.
inline void onCloseRequest(GtkWindow* window, void (*handler)(gpointer), gpointer data) {
    struct Target {
        void (*handler)(gpointer);
        gpointer data;
    };
    g_signal_connect_data(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer target) -> gboolean {
                              const auto* to = static_cast<Target*>(target);
                              to->handler(to->data);
                              return TRUE;
                          }),
                          new Target{handler, data}, [](gpointer target, GClosure*) { delete static_cast<Target*>(target); },
                          GConnectFlags(0));
}

// A widget's children, for walking a window's widgets.
inline std::vector<GtkWidget*> childrenOf(GtkWidget* widget) {
    std::vector<GtkWidget*> children;
    if (!GTK_IS_CONTAINER(widget)) return children;
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer list) { static_cast<std::vector<GtkWidget*>*>(list)->push_back(child); },
        &children);
    return children;
}

// The program's toplevel windows, shown or not.
inline std::vector<GtkWindow*> toplevelWindows() {
    std::vector<GtkWindow*> windows;
    GList* list = gtk_window_list_toplevels();
    for (GList* item = list; item; item = item->next) windows.push_back(GTK_WINDOW(item->data));
    g_list_free(list);
    return windows;
}

// The window a widget is shown in, if any.
inline GtkWindow* windowOf(GtkWidget* widget) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// A web context of the view's own, with its website data (local storage,
// IndexedDB, caches) under `dataDirectory`, or in memory only when it is empty:
// WebKit's default keeps every program's data in one place under the home
// folder, so runs of the program would read each other's.
inline GObjectPtr<WebKitWebContext> newWebContext(const std::filesystem::path& dataDirectory) {
    const auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        dataDirectory.empty()
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new("base-data-directory", (dataDirectory / "data").c_str(),
                                              "base-cache-directory", (dataDirectory / "cache").c_str(), nullptr));
    return GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
}

// The web process in a sandbox of its own (bubblewrap): a page that breaks
// out of the engine still sees none of the person's files. Before the first view.
inline void enableSandbox(WebKitWebContext* context) { webkit_web_context_set_sandbox_enabled(context, TRUE); }

// A view that a WebDriver session may take is made for automation. Media
// plays without a gesture, as in the phone's web views for calling apps: a
// ringtone starts from a signalling message. Website policies are a
// construct-only property of the view.
inline WebKitWebView* newWebView(WebKitWebContext* context, WebKitUserContentManager* contentManager,
                                 bool forAutomation) {
    const auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                        contentManager, "is-controlled-by-automation", forAutomation,
                                        "website-policies", policies.get(), nullptr));
}

}  // namespace linux_host::toolkit
