#pragma once

#include "linux_host/toolkit/toolkit.h"

#include "linux_host/webkit/script_dialog_policy.h"
#include "shell/web_bridge_impl.h"

namespace linux_host {

// The page's alert, confirm, prompt and beforeunload dialogs: answered at
// once when the program answers them (script_dialog_policy.h), with a line on
// `console` and an event on the timeline; left to WebKit otherwise, whose own
// GTK dialog is what both the person and the WebDriver driver answer. Made,
// used and destroyed on the main thread, within the web view's life.
class ScriptDialogs {
public:
    ScriptDialogs(WebKitWebView* view, ScriptDialogAnswerer answerer, shell::Console console);
    ~ScriptDialogs();
    ScriptDialogs(const ScriptDialogs&) = delete;
    ScriptDialogs& operator=(const ScriptDialogs&) = delete;

private:
    static gboolean opened(WebKitWebView*, WebKitScriptDialog*, gpointer);

    WebKitWebView* view;
    shell::Console console;
};

}  // namespace linux_host
