/*
 * Builds the shell's WebKitGTK view with everything hung on it, and takes it down again. The
 * constructor fills a shared State in order: the context and the bundle scheme, the content
 * manager and view, the helpers that watch the view, the page's scripts, the bridge, and the
 * channel's message and request paths. Callbacks that may outlive the shell hold State only
 * weakly. Each committed document clears the uploads, is recorded on the timeline and goes to the
 * navigation guard. The destructor drops the helpers and the load-changed handler before the
 * content manager and context.
 */
#include "linux_host/webkit/webkit_bridged_web_view.h"

#include "linux_host/toolkit/toolkit.h"
#include "linux_host/toolkit/bundle_media_script.h"

#include <string>
#include <utility>

#include "linux_host/bundle/bundle_path.h"
#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/page_channel/channel_scripts.h"
#include "linux_host/page_channel/channel_uploads.h"
#include "linux_host/page_channel/message_key.h"
#include "linux_host/ui/gtk_widget_view.h"
#include "linux_host/webkit/bundle_scheme.h"
#include "linux_host/webkit/channel_messages.h"
#include "linux_host/webkit/channel_requests.h"
#include "linux_host/webkit/navigation_guard.h"
#include "linux_host/webkit/network_allow_list.h"
#include "linux_host/webkit/permission_requests.h"
#include "linux_host/webkit/script_dialogs.h"
#include "linux_host/webkit/web_process_watch.h"
#include "linux_host/webkit/web_view_setup.h"
#include "linux_host/webkit/webdriver_access.h"
#include "linux_host/webkit/webkit_web_view_adapter.h"
#include "platform/timeline.h"

namespace linux_host {

// What the shell is made of, put together here: the view and its set-up
// (web_view_setup.h), the bundle's scheme and the channel's paths in it
// (bundle_scheme.h, channel_requests.h), the channel's messages
// (channel_messages.h), the bridge, the page's scripts and the rules the view
// keeps to.
struct WebKitBridgedWebView::State : std::enable_shared_from_this<WebKitBridgedWebView::State> {
    BridgedWebViewConfiguration configuration;
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitUserContentManager> contentManager;
    // The widget that widgetView wraps; nothing in this file releases it.
    WebKitWebView* webView = nullptr;
    std::shared_ptr<GtkWidgetView> widgetView;
    std::shared_ptr<shell::WebBridgeImpl> bridge;
    // The page object of each registered service, by script name.
    std::map<std::string, std::string> exposures;
    // Kept so the destructor can remove the one handler whose data is a raw State pointer.
    gulong loadChangedId = 0;
    std::unique_ptr<NavigationGuard> navigationGuard;
    std::unique_ptr<WebProcessWatch> webProcessWatch;
    std::unique_ptr<PermissionRequests> permissionRequests;
    std::unique_ptr<ScriptDialogs> scriptDialogs;
    std::unique_ptr<WebDriverAccess> webDriverAccess;
    std::unique_ptr<ChannelMessages> channelMessages;
    // Empty until late in the constructor; the bundle scheme's callback checks it, since requests
    // may come before then.
    std::optional<ChannelRequests> channelRequests;
    // Given to the channel script of top documents only; see message_key.h.
    std::string messageKey;
    // The current document's uploads waiting for their calls.
    std::shared_ptr<ChannelUploads> uploads = std::make_shared<ChannelUploads>();
    // The address of the current document; empty before the first.
    std::string documentURI;

    void rebuildUserScripts();
    void documentCommitted();
};

namespace {

void loadStartPage(WebKitWebView* view) {
    // The start page is index.html at the root of the bundle origin.
    webkit_web_view_load_uri(view, (std::string(bundleOrigin) + "/index.html").c_str());
}

// The view's one load-changed handler.
void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Only a commit counts as a new document; every other load event is ignored.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebKitBridgedWebView::State*>(data)->documentCommitted();
}

}  // namespace

// Uploads belong to the document that sent them; a top document outside the
// bundle brings the web application back.
void WebKitBridgedWebView::State::documentCommitted() {
    // The earlier document's uploads are dropped first, so none is matched to the new document's
    // calls.
    uploads->clear();
    const char* uri = webkit_web_view_get_uri(webView);
    const std::string current = uri ? uri : "";
    platform::recordOnTimeline(platform::timelinekind::document, [&] {
        // With no address yet the change is "load", the same address gives "reload" and any other
        // gives "navigation": a.html, then a.html again, then b.html gives load, reload,
        // navigation.
        const char* change = documentURI.empty() ? "load" : current == documentURI ? "reload" : "navigation";
        return platform::JsonValue{{"event", change}, {"uri", current}};
    });
    documentURI = current;
    // The guard hears of the new address last, after it has been recorded, and may bring the web
    // application back.
    navigationGuard->documentCommitted(current);
}

void WebKitBridgedWebView::State::rebuildUserScripts() {
    // Every script is removed and added again, so a new exposure reaches documents that start
    // after the change, while a loaded document keeps the scripts it started with.
    webkit_user_content_manager_remove_all_scripts(contentManager.get());
    const std::string allowed = std::string(bundleOrigin) + "/*";
    // WebKit takes a null-terminated list of URI patterns, so every script runs only in documents
    // under the bundle origin.
    const char* allowList[] = {allowed.c_str(), nullptr};
    auto add = [&](const std::string& source,
                   WebKitUserContentInjectedFrames frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME) {
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), frames,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
        webkit_user_content_manager_add_script(contentManager.get(), script);
        webkit_user_script_unref(script);
    };
    // The media script goes into every frame; the rest go into top frames only, by the lambda's
    // default.
    add(toolkit::bundleMediaScript(bundleOrigin), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    // Order of injection: media script, bootstrap, exposures in script-name order as the map keeps
    // them, then the configuration's document scripts.
    add(channel_scripts::bootstrap(messageKey, configuration.consoleMessagesToStandardError,
                                   configuration.oneRequestCalls));
    for (const auto& [name, source] : exposures) add(source);
    for (const auto& source : configuration.documentScripts) add(source);
}

WebKitBridgedWebView::WebKitBridgedWebView(BridgedWebViewConfiguration configuration) : state(std::make_shared<State>()) {
    state->configuration = std::move(configuration);
    const auto& settings = state->configuration;
    // A fixed key from the configuration wins over a fresh one, but value_or evaluates
    // newMessageKey in either case.
    state->messageKey = settings.fixedMessageKey.value_or(newMessageKey());

    // The context and its scheme come first, before any view exists to load from them.
    state->context = makeWebContext(settings);
    // The channel's paths are taken while the shell lives; the bundle's files are served all the same.
    registerBundleScheme(state->context.get(), settings.webDirectory, contentSecurityPolicy(settings.allowedOrigins),
                         [weakState = std::weak_ptr<State>(state)](std::string_view path,
                                                                   WebKitURISchemeRequest* request) {
                             // Held weakly: once State is gone, or before channelRequests is set,
                             // the channel takes no request.
                             auto self = weakState.lock();
                             return self && self->channelRequests &&
                                    takeChannelRequest(path, request, *self->channelRequests);
                         });

    state->contentManager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The view is made on this context and content manager, so the scripts added to the manager
    // later reach its documents.
    GtkWidget* widget = GTK_WIDGET(makeWebView(state->context.get(), state->contentManager.get(), settings));
    state->widgetView = std::make_shared<GtkWidgetView>(widget);
    state->webView = WEBKIT_WEB_VIEW(widget);
    // Its data is a raw State pointer, which is why the destructor removes it by this id.
    state->loadChangedId = g_signal_connect(state->webView, "load-changed", G_CALLBACK(loadChanged), state.get());

    const bool forDriver = settings.webDriver.has_value();
    state->permissionRequests = std::make_unique<PermissionRequests>(state->webView, settings.microphone);
    state->scriptDialogs = std::make_unique<ScriptDialogs>(
        state->webView, scriptDialogAnswerer(forDriver, settings.someoneAtScreen), settings.console);
    // The navigation guard and the web process watch both reload through this same start page.
    auto loadWebApplication = [webView = state->webView] { loadStartPage(webView); };
    state->navigationGuard =
        std::make_unique<NavigationGuard>(state->webView, settings.webDirectory, settings.console, loadWebApplication);
    state->webProcessWatch = std::make_unique<WebProcessWatch>(state->webView, settings.afterWebProcessEnd,
                                                               loadWebApplication, settings.endProgram);
    if (forDriver) {
        // Only a driver run gets WebDriverAccess, which keeps its own copy of the configuration's
        // hooks.
        state->webDriverAccess = std::make_unique<WebDriverAccess>(state->context.get(), state->webView, *settings.webDriver);
    }
    // Runs once the view exists, before the first rebuildUserScripts and before anything loads.
    if (settings.addMessageHandlers) settings.addMessageHandlers(state->contentManager.get(), state->webView);

    // The first build has the bootstrap and the document scripts but no exposures yet.
    state->rebuildUserScripts();
    state->bridge = std::make_shared<shell::WebBridgeImpl>(settings.workQueue, settings.console);
    state->bridge->setWebView(std::make_shared<WebKitWebViewAdapter>(state->webView));
    // Each registration stores the service's page script, which is its own from servicePageScripts
    // or else the generic one made from its methods, and then rebuilds all scripts. A second
    // registration under the same name replaces the first.
    state->bridge->setExposureListener(
        [weakState = std::weak_ptr<State>(state)](const std::string& scriptName,
                                                  const std::vector<platform::ServiceMethod>& methods) {
            auto self = weakState.lock();
            if (!self) return;
            const auto& own = self->configuration.servicePageScripts;
            const auto found = own.find(scriptName);
            self->exposures[scriptName] =
                found != own.end() ? found->second : channel_scripts::exposure(scriptName, methods);
            self->rebuildUserScripts();
        });
    // ChannelMessages gets the uploads as a raw pointer; State keeps them alive through the
    // shared_ptr, and the destructor drops ChannelMessages long before State goes.
    state->channelMessages = std::make_unique<ChannelMessages>(ChannelMessages::Parts{
        state->contentManager.get(), state->webView, state->messageKey, state->uploads.get(), state->bridge,
        settings.mainQueue, settings.console, settings.pageConsole});
    // Set only here, after the message path exists; from now on the scheme's callback can hand
    // channel paths to it.
    state->channelRequests = ChannelRequests{
        UploadReceiver{state->webView, state->messageKey, state->uploads, settings.mainQueue, settings.bodyQueue,
                       settings.console},
        std::nullopt};
    // The second transport is added only when the configuration asks for one-request calls.
    if (settings.oneRequestCalls) {
        state->channelRequests->calls = OneRequestCalls{state->webView,     state->messageKey, state->bridge,
                                                        settings.mainQueue, settings.bodyQueue, settings.console};
    }
    if (settings.registerHostServices) {
        // Holds State weakly and the main queue strongly; once State is gone, done is never
        // called.
        auto readActivity = [weakState = std::weak_ptr<State>(state),
                             mainQueue = settings.mainQueue](std::function<void(BridgeActivity)> done) {
            mainQueue->async([weakState, done = std::move(done)] {
                auto self = weakState.lock();
                if (!self) return;
                done(BridgeActivity{self->bridge->unansweredCalls(), self->channelMessages->heldReplies(),
                                    self->uploads->pending()});
            });
        };
        // Host services register as soon as the bridge and the channel paths exist, so they come
        // before every other registration.
        settings.registerHostServices(*state->bridge, readActivity);
    }
}

WebKitBridgedWebView::~WebKitBridgedWebView() {
    // Helpers that connect to the view or serve its requests are dropped first, while the view and
    // context still exist.
    state->channelRequests.reset();
    state->channelMessages.reset();
    state->navigationGuard.reset();
    state->webProcessWatch.reset();
    state->permissionRequests.reset();
    state->scriptDialogs.reset();
    state->webDriverAccess.reset();
    // The handler carrying the raw State pointer is removed before the content manager and the
    // context are let go.
    g_signal_handler_disconnect(state->webView, state->loadChangedId);
    state->contentManager.reset();
    state->context.reset();
}

std::shared_ptr<platform::WebBridge> WebKitBridgedWebView::bridge() const { return state->bridge; }

std::shared_ptr<platform::UIView> WebKitBridgedWebView::view() const { return state->widgetView; }

// The same start page that is loaded after a lost web process or a guarded navigation.
void WebKitBridgedWebView::loadWebApplication() { loadStartPage(state->webView); }

}  // namespace linux_host
