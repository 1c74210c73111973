#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linux_host/webkit/network_allow_list.h"
#include "linux_host/webkit/permission_policy.h"
#include "linux_host/webkit/web_process_end.h"
#include "linux_host/webkit/webdriver_hooks.h"
#include "platform/dispatch.h"
#include "platform/ui_kit.h"
#include "shell/web_bridge_impl.h"

// WebKit's own types, named without its header.
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace linux_host {

// What native code still holds for the page's calls.
struct BridgeActivity {
    // Handed to their services and not answered yet.
    std::size_t unansweredCalls = 0;
    // Replies to the page's messages not yet let go of: answered ones wait
    // for the main thread, unanswered ones for their calls.
    std::size_t heldReplies = 0;
    // Uploads of the current document waiting for their calls.
    std::size_t waitingUploads = 0;
};

// Reads the shell's activity on the main thread and hands it to `done`
// there; from any thread. Nothing is read once the shell is gone.
using BridgeActivityReader = std::function<void(std::function<void(BridgeActivity)> done)>;

// A user without power that every web process becomes before its first
// page, through the host's extension in `extensionDirectory`
// (linux_host/web_process_extension).
struct WebProcessUser {
    std::filesystem::path extensionDirectory;
    unsigned uid = 0;
    unsigned gid = 0;
};

struct BridgedWebViewConfiguration {
    // The web application bundle: a folder with index.html at its root.
    std::filesystem::path webDirectory;
    // Where the web application's own storage (local storage, IndexedDB,
    // caches) is kept; empty: in memory only, for the life of the shell.
    std::filesystem::path websiteDataDirectory;
    std::shared_ptr<platform::DispatchQueue> mainQueue;
    // The bridge's serial work queue.
    std::shared_ptr<platform::DispatchQueue> workQueue;
    // A serial queue of its own where the channel reads the bodies of its
    // requests (uploads) and makes them into text, off the main thread.
    std::shared_ptr<platform::DispatchQueue> bodyQueue;
    // The program's own notes on what the page did.
    shell::Console console;
    // The page's console lines, with their levels ("log", "info", "warn",
    // "error", "debug"); main thread. Without it they go to `console` as they are.
    std::function<void(const std::string& level, const std::string& line)> pageConsole;
    // Whether the web process writes every console message of the page (its
    // workers', its frames' and WebKit's own among them) to its standard
    // error, for a reader there (process_output.h), which then has the top
    // document's console lines too: they no longer come to `pageConsole`.
    bool consoleMessagesToStandardError = false;
    // Called right after the bridge exists, before anyone else registers,
    // for services of the host itself.
    std::function<void(platform::WebBridge&, BridgeActivityReader)> registerHostServices;
    // Scripts for the start of every bundle document, after the services' objects.
    std::vector<std::string> documentScripts;
    // A service's own page object, by script name, put in place of the
    // generic one (window.<scriptName> with a function per method taking the
    // options) once the service is registered.
    std::map<std::string, std::string> servicePageScripts;
    // Script message handlers beyond the bridge's, for programs built on this
    // shell (the service-call benchmark's reference channel); called on the main
    // thread once the view exists, before the first document loads.
    std::function<void(WebKitUserContentManager*, WebKitWebView*)> addMessageHandlers;
    // What follows the loss of the web process; `endProgram` ends the
    // program for it (without it, the page is loaded again).
    AfterWebProcessEnd afterWebProcessEnd = AfterWebProcessEnd::reloadPage;
    std::function<void()> endProgram;
    // How the page's requests for the microphone are answered, and whether
    // WebKit's mock devices stand in for the machine's own.
    MicrophoneSetting microphone = MicrophoneSetting::ask;
    bool mockCaptureDevices = false;
    // Whether a person may be at the screen to answer the page's dialogs
    // (script_dialog_policy.h); without one, the program answers them.
    bool someoneAtScreen = true;
    // Set: a WebDriver driver may take the web view; nothing of automation otherwise.
    std::optional<WebDriverHooks> webDriver;
    // Calls may also travel as one request each (one_request_calls.h): only
    // for the service-call benchmark, which measures that transport.
    bool oneRequestCalls = false;
    // The bridge's message key (message_key.h) instead of a fresh random one:
    // only for test programs that play a page which has learnt the key.
    std::optional<std::string> fixedMessageKey;
    // The origins beyond the bundle, data: and blob: that the page may load
    // from (network_allow_list.h); none by default.
    std::vector<AllowedOrigin> allowedOrigins;
    // Set in a run as root, whose sandbox would otherwise keep root's power.
    std::optional<WebProcessUser> webProcessUser;
};

// The shell on a WebKitGTK web view: the bundle is served as app://bundle/,
// every registered service becomes `window.<scriptName>` in each of its
// documents, calls arrive through a script message handler and answers go
// back as the replies to those messages. Made, used and destroyed on the main thread.
class WebKitBridgedWebView final : public platform::BridgedWebView {
public:
    explicit WebKitBridgedWebView(BridgedWebViewConfiguration configuration);
    ~WebKitBridgedWebView() override;

    std::shared_ptr<platform::WebBridge> bridge() const override;
    std::shared_ptr<platform::UIView> view() const override;
    void loadWebApplication() override;

    struct State;

private:
    std::shared_ptr<State> state;
};

}  // namespace linux_host
