/*
 * Connects a web view's permission-request and query-permission-state signals to the decisions of
 * permission_policy. A request is judged by the origin of the document the view shows. It is
 * allowed, denied or, under `ask`, held by a modal dialog until the person answers. A query is
 * judged by its own origin and finished at once. Both handlers reach the setting through the
 * object passed as signal data, which is why the destructor disconnects them.
 */
#include "linux_host/webkit/permission_requests.h"

#include "linux_host/toolkit/toolkit.h"

#include <string>

#include "linux_host/gobject/gobject_ptr.h"

namespace linux_host {
namespace {

PermissionKind kindOf(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Display is checked first and video before audio, so a request for camera and microphone
        // together counts as camera and is denied.
        if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::screen;
        if (webkit_user_media_permission_is_for_video_device(media)) return PermissionKind::camera;
        if (webkit_user_media_permission_is_for_audio_device(media)) return PermissionKind::microphone;
        return PermissionKind::other;
    }
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PermissionKind::deviceList;
    return PermissionKind::other;
}

std::string textOf(WebKitSecurityOrigin* origin) {
    // No origin gives an empty string, which the policy denies.
    if (!origin) return {};
    g_autofree gchar* text = webkit_security_origin_to_string(origin);
    return text ? text : "";
}

// The origin of the document the view shows; requests come from it or its frames.
std::string originOf(WebKitWebView* view) {
    // Judged by the top document's address, not by the frame that asked; a view with no address
    // gives an empty origin.
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri) return {};
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
    if (!origin) return {};
    std::string text = textOf(origin);
    webkit_security_origin_unref(origin);
    return text;
}

WebKitPermissionState stateFor(PermissionState state) {
    switch (state) {
    case PermissionState::granted: return WEBKIT_PERMISSION_STATE_GRANTED;
    case PermissionState::prompt: return WEBKIT_PERMISSION_STATE_PROMPT;
    case PermissionState::denied: break;
    }
    return WEBKIT_PERMISSION_STATE_DENIED;
}

// The dialog holds the request until the person answers; closing it denies.
void askForMicrophone(WebKitWebView* view, WebKitPermissionRequest* request, const std::string& origin) {
    GtkWidget* dialog = gtk_message_dialog_new(toolkit::windowOf(GTK_WIDGET(view)),
                                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                               "%s wants to use your microphone", origin.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                             "The page hears what the microphone picks up until it stops.");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Don't Allow", GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Allow", GTK_RESPONSE_ACCEPT);
    gtk_window_set_title(GTK_WINDOW(dialog), "Microphone");
    // The dialog's handler holds its own reference to the request, and the destroy notify drops
    // that reference when the handler is disconnected. Any response but Allow, including closing
    // the dialog, denies, and the dialog is destroyed after either answer.
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* shown, int response, gpointer data) {
                              auto* held = WEBKIT_PERMISSION_REQUEST(data);
                              if (response == GTK_RESPONSE_ACCEPT) {
                                  webkit_permission_request_allow(held);
                              } else {
                                  webkit_permission_request_deny(held);
                              }
                              toolkit::destroyWindow(GTK_WINDOW(shown));
                          }),
                          GObjectPtr<WebKitPermissionRequest>::retain(request).release(),
                          [](gpointer data, GClosure*) { GObjectPtr<WebKitPermissionRequest>::dropReleased(data); },
                          GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

PermissionRequests::PermissionRequests(WebKitWebView* view, MicrophoneSetting microphone)
    : view(view), microphone(microphone) {
    // `this` is the signal data, so this object must outlive both connections; the destructor
    // removes them.
    g_signal_connect(view, "permission-request", G_CALLBACK(requested), this);
    g_signal_connect(view, "query-permission-state", G_CALLBACK(queried), this);
}

PermissionRequests::~PermissionRequests() { g_signal_handlers_disconnect_by_data(view, this); }

gboolean PermissionRequests::requested(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    const auto& self = *static_cast<PermissionRequests*>(data);
    const std::string origin = originOf(view);
    switch (decidePermission(kindOf(request), origin, self.microphone)) {
    case PermissionDecision::grant:
        webkit_permission_request_allow(request);
        break;
    case PermissionDecision::deny:
        webkit_permission_request_deny(request);
        break;
    case PermissionDecision::ask:
        askForMicrophone(view, request, origin);
        break;
    }
    // TRUE marks the request as handled, so WebKit does nothing more with it; under ask it stays
    // pending until the dialog answers.
    return TRUE;
}

// The query's own origin: a frame asks for itself.
gboolean PermissionRequests::queried(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
    const auto& self = *static_cast<PermissionRequests*>(data);
    const char* name = webkit_permission_state_query_get_name(query);
    const std::string origin = textOf(webkit_permission_state_query_get_security_origin(query));
    // A null name becomes empty, which maps to other and so to denied; the query is finished
    // before the handler returns.
    webkit_permission_state_query_finish(query, stateFor(queryPermission(name ? name : "", origin, self.microphone)));
    return TRUE;
}

}  // namespace linux_host
