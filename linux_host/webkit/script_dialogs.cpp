#include "linux_host/webkit/script_dialogs.h"

#include "linux_host/toolkit/toolkit.h"

#include <utility>

#include "platform/timeline.h"

namespace linux_host {
namespace {

ScriptDialogKind kindOf(WebKitScriptDialog* dialog) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        return ScriptDialogKind::alert;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        return ScriptDialogKind::confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        return ScriptDialogKind::prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        return ScriptDialogKind::beforeUnload;
    }
    return ScriptDialogKind::alert;
}

}  // namespace

ScriptDialogs::ScriptDialogs(WebKitWebView* view, ScriptDialogAnswerer answerer, shell::Console console)
    : view(view), console(std::move(console)) {
    // Unhandled, WebKit opens its GTK dialog: the one its automation session
    // reads, accepts and dismisses for the driver, and the one a person sees.
    if (answerer == ScriptDialogAnswerer::program) {
        g_signal_connect(view, "script-dialog", G_CALLBACK(opened), this);
    }
}

ScriptDialogs::~ScriptDialogs() { g_signal_handlers_disconnect_by_data(view, this); }

// Answered before returning: WebKit settles the page's call with the dialog's
// values once the signal's handler lets go of it. A prompt given no text
// answers null.
gboolean ScriptDialogs::opened(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    const auto& self = *static_cast<ScriptDialogs*>(data);
    const char* message = webkit_script_dialog_get_message(dialog);
    const auto kind = kindOf(dialog);
    auto answer = answerWithoutAnyone(kind, message ? message : "");
    if (kind == ScriptDialogKind::confirm || kind == ScriptDialogKind::beforeUnload) {
        webkit_script_dialog_confirm_set_confirmed(dialog, answer.confirmed);
    }
    self.console(answer.line);
    platform::recordOnTimeline(platform::timelinekind::dialog, [&] { return std::move(answer.event); });
    return TRUE;
}

}  // namespace linux_host
