#include "linux_host/webkit/webkit_bridged_web_view.h"

#include "linux_host/toolkit/toolkit.h"
#include "linux_host/toolkit/bundle_media_script.h"
#include "linux_host/toolkit/web_process_extensions.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "linux_host/page_channel/answer_script.h"
#include "linux_host/page_channel/channel_scripts.h"
#include "linux_host/page_channel/channel_uploads.h"
#include "linux_host/page_channel/message_decoding.h"
#include "linux_host/page_channel/message_key.h"
#include "linux_host/bundle/bundle_path.h"
#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/ui/gtk_widget_view.h"
#include "linux_host/webkit/bundle_scheme.h"
#include "linux_host/webkit/navigation_guard.h"
#include "linux_host/webkit/network_allow_list.h"
#include "linux_host/webkit/permission_requests.h"
#include "linux_host/webkit/script_dialogs.h"
#include "linux_host/webkit/upload_receiver.h"
#include "linux_host/webkit/web_process_watch.h"
#include "linux_host/webkit/webdriver_access.h"
#include "linux_host/webkit/webkit_web_view_adapter.h"
#include "platform/queue_check.h"
#include "platform/timeline.h"

namespace linux_host {

struct WebKitBridgedWebView::State : std::enable_shared_from_this<WebKitBridgedWebView::State> {
    BridgedWebViewConfiguration configuration;
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitUserContentManager> contentManager;
    WebKitWebView* webView = nullptr;
    std::shared_ptr<GtkWidgetView> widgetView;
    std::shared_ptr<shell::WebBridgeImpl> bridge;
    // The exposure script of each service, by script name.
    std::map<std::string, std::string> exposures;
    gulong messageHandlerId = 0;
    std::unique_ptr<NavigationGuard> navigationGuard;
    std::unique_ptr<WebProcessWatch> webProcessWatch;
    std::unique_ptr<PermissionRequests> permissionRequests;
    std::unique_ptr<ScriptDialogs> scriptDialogs;
    std::unique_ptr<WebDriverAccess> webDriverAccess;
    // Given to the channel script of top documents only; see message_key.h.
    std::string messageKey;
    // PendingReply objects alive; each lets go of its count on the main queue.
    std::shared_ptr<std::atomic<std::size_t>> heldReplies = std::make_shared<std::atomic<std::size_t>>(0);
    // The current document's uploads waiting for their calls.
    ChannelUploads uploads;
    // The address of the current document; empty before the first.
    std::string documentURI;

    void rebuildUserScripts();
    void receive(JSCValue* message, WebKitScriptMessageReply* reply);
    void receiveCall(DecodedCall call, JSCValue* message, WebKitScriptMessageReply* reply);
};

namespace {

void loadStartPage(WebKitWebView* view) {
    webkit_web_view_load_uri(view, (std::string(bundleOrigin) + "/index.html").c_str());
}

// Uploads belong to the document that sent them.
void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* state = static_cast<WebKitBridgedWebView::State*>(data);
    state->uploads.clear();
    const char* uri = webkit_web_view_get_uri(view);
    const std::string current = uri ? uri : "";
    platform::recordOnTimeline(platform::timelinekind::document, [&] {
        const char* change = state->documentURI.empty() ? "load" : current == state->documentURI ? "reload" : "navigation";
        return platform::JsonValue{{"event", change}, {"uri", current}};
    });
    state->documentURI = current;
}

gboolean messageReceived(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    static_cast<WebKitBridgedWebView::State*>(data)->receive(message, reply);
    return TRUE;
}

// The reply to one call, with the context its answer is made in and the web
// view an answer script runs in. All are main-thread objects: whichever
// thread lets go of the last reference, they are released on the main queue.
// A reply released unanswered settles nothing in the page (the page reads an
// empty reply as no answer).
struct PendingReply {
    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
    GObjectPtr<WebKitWebView> view;
    std::shared_ptr<platform::DispatchQueue> mainQueue;

    static std::shared_ptr<PendingReply> make(WebKitScriptMessageReply* reply, JSCContext* context,
                                              WebKitWebView* view, std::shared_ptr<platform::DispatchQueue> mainQueue,
                                              std::shared_ptr<std::atomic<std::size_t>> held) {
        auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                         GObjectPtr<JSCContext>::retain(context),
                                         GObjectPtr<WebKitWebView>::retain(view), mainQueue};
        ++*held;
        return std::shared_ptr<PendingReply>(pending, [mainQueue = std::move(mainQueue), held](PendingReply* done) {
            mainQueue->async([done, held] {
                webkit_script_message_reply_unref(done->reply);
                delete done;
                --*held;
            });
        });
    }

    // Main thread. `answerText` is the JSON text of [resolved, value or
    // message]: one string costs WebKit far less to carry than the
    // structure it stands for, and the page parses it at once.
    void answer(const std::string& answerText) {
        SOFTPHONE_DCHECK_ON_QUEUE_THREAD(mainQueue);
        GBytes* bytes = g_bytes_new_static(answerText.data(), answerText.size());
        const auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context.get(), bytes));
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(reply, value.get());
    }

    // Main thread. The scripts settle the call; the reply tells the page to
    // wait for them. Which reaches the page first does not matter: scripts
    // run in the order they were handed over, and the page waits for both.
    void answerInPieces(const PiecedAnswer& answer) {
        SOFTPHONE_DCHECK_ON_QUEUE_THREAD(mainQueue);
        std::string script;
        for (std::size_t index = 0; index < answer.pieceCount(); ++index) {
            answer.writePieceScript(index, script);
            evaluate(script);
        }
        evaluate(answer.settleScript());
        const auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_boolean(context.get(), TRUE));
        webkit_script_message_reply_return_value(reply, value.get());
    }

    void evaluate(const std::string& script) {
        webkit_web_view_evaluate_javascript(view.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
};

}  // namespace

void WebKitBridgedWebView::State::rebuildUserScripts() {
    webkit_user_content_manager_remove_all_scripts(contentManager.get());
    const std::string allowed = std::string(bundleOrigin) + "/*";
    const char* allowList[] = {allowed.c_str(), nullptr};
    auto add = [&](const std::string& source,
                   WebKitUserContentInjectedFrames frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME) {
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), frames,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
        webkit_user_content_manager_add_script(contentManager.get(), script);
        webkit_user_script_unref(script);
    };
    add(toolkit::bundleMediaScript(bundleOrigin), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    add(channel_scripts::bootstrap(messageKey, configuration.consoleMessagesToStandardError));
    for (const auto& [name, source] : exposures) add(source);
    for (const auto& source : configuration.documentScripts) add(source);
}

void WebKitBridgedWebView::State::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
    SOFTPHONE_DCHECK_ON_QUEUE_THREAD(configuration.mainQueue);
    const char* current = webkit_web_view_get_uri(webView);
    if (!current || !isBundleURI(current)) {
        configuration.console("⚡️  Ignored a message to the native channel: the web view is not showing the bundle");
        return;
    }
    auto decoded = decodeMessage(message, messageKey, uploads);
    if (auto* call = std::get_if<DecodedCall>(&decoded)) {
        receiveCall(std::move(*call), message, reply);
    } else if (auto* line = std::get_if<DecodedConsoleLine>(&decoded)) {
        if (configuration.pageConsole) {
            configuration.pageConsole(line->level, line->line);
        } else {
            configuration.console(line->line);
        }
    } else if (auto* refused = std::get_if<RefusedCall>(&decoded)) {
        PendingReply::make(reply, jsc_value_get_context(message), webView, configuration.mainQueue, heldReplies)
            ->answer(replyText(false, platform::JsonValue(refused->message)));
    } else {
        configuration.console(std::get<DroppedMessage>(decoded).line);
    }
}

void WebKitBridgedWebView::State::receiveCall(DecodedCall call, JSCValue* message, WebKitScriptMessageReply* reply) {
    auto pending =
        PendingReply::make(reply, jsc_value_get_context(message), webView, configuration.mainQueue, heldReplies);
    auto mainQueue = configuration.mainQueue;
    const auto number = call.number;
    bridge->handleCall(shell::IncomingCall{
        std::move(call.service), std::move(call.method), std::move(call.options),
        // On the thread that answers, so that the main thread does no more than hand answers over.
        [pending = std::move(pending), mainQueue, number](shell::CallAnswer callAnswer) {
            if (number && callAnswer.resolved) {
                if (auto pieced = PiecedAnswer::from(*number, callAnswer.result)) {
                    mainQueue->async([pending, pieced = std::move(*pieced)] { pending->answerInPieces(pieced); });
                    return;
                }
            }
            auto payload = callAnswer.resolved ? std::move(callAnswer.result)
                                               : platform::JsonValue(std::move(callAnswer.message));
            mainQueue->async([pending, text = replyText(callAnswer.resolved, std::move(payload))] {
                pending->answer(text);
            });
        }});
}

WebKitBridgedWebView::WebKitBridgedWebView(BridgedWebViewConfiguration configuration) : state(std::make_shared<State>()) {
    state->configuration = std::move(configuration);
    state->messageKey = state->configuration.fixedMessageKey.value_or(newMessageKey());

    state->context = toolkit::newWebContext(state->configuration.websiteDataDirectory);
    toolkit::enableSandbox(state->context.get());
    if (const auto& user = state->configuration.webProcessUser)
        toolkit::loadWebProcessExtensions(state->context.get(), user->extensionDirectory, user->uid, user->gid);
    // Uploads reach the shell while it lives; the bundle's files are served all the same.
    registerBundleScheme(state->context.get(), state->configuration.webDirectory,
                         contentSecurityPolicy(state->configuration.allowedOrigins),
                         [weakState = std::weak_ptr<State>(state)](WebKitURISchemeRequest* request) {
                             auto self = weakState.lock();
                             if (!self) return false;
                             receiveUpload(request, self->webView, self->messageKey, self->uploads,
                                           self->configuration.console);
                             return true;
                         });

    state->contentManager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(
        state->contentManager.get(), channel_scripts::messageHandlerName, nullptr);
    const std::string signal =
        std::string("script-message-with-reply-received::") + channel_scripts::messageHandlerName;
    state->messageHandlerId =
        g_signal_connect(state->contentManager.get(), signal.c_str(), G_CALLBACK(messageReceived), state.get());

    const bool forDriver = state->configuration.webDriver.has_value();
    if (forDriver) WebDriverAccess::allowOn(state->context.get());
    GtkWidget* widget =
        GTK_WIDGET(WebDriverAccess::makeView(state->context.get(), state->contentManager.get(), forDriver));
    state->widgetView = std::make_shared<GtkWidgetView>(widget);
    state->webView = WEBKIT_WEB_VIEW(widget);
    WebKitSettings* settings = webkit_web_view_get_settings(state->webView);
    webkit_settings_set_enable_write_console_messages_to_stdout(
        settings, state->configuration.consoleMessagesToStandardError ? TRUE : FALSE);
    // Answers go to the document that is current when they arrive: one kept
    // in the back/forward cache and brought back would wait for its own forever.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings, state->configuration.mockCaptureDevices);
    g_signal_connect(state->webView, "load-changed", G_CALLBACK(loadChanged), state.get());
    state->permissionRequests = std::make_unique<PermissionRequests>(state->webView, state->configuration.microphone);
    state->scriptDialogs = std::make_unique<ScriptDialogs>(
        state->webView, scriptDialogAnswerer(forDriver, state->configuration.someoneAtScreen),
        state->configuration.console);
    auto loadWebApplication = [webView = state->webView] { loadStartPage(webView); };
    state->navigationGuard = std::make_unique<NavigationGuard>(state->webView, state->configuration.webDirectory,
                                                               state->configuration.console, loadWebApplication);
    state->webProcessWatch = std::make_unique<WebProcessWatch>(
        state->webView, state->configuration.afterWebProcessEnd, loadWebApplication, state->configuration.endProgram);
    if (forDriver) {
        state->webDriverAccess =
            std::make_unique<WebDriverAccess>(state->context.get(), state->webView, *state->configuration.webDriver);
    }
    if (state->configuration.addMessageHandlers) {
        state->configuration.addMessageHandlers(state->contentManager.get(), state->webView);
    }

    state->rebuildUserScripts();
    state->bridge = std::make_shared<shell::WebBridgeImpl>(state->configuration.workQueue, state->configuration.console);
    state->bridge->setWebView(std::make_shared<WebKitWebViewAdapter>(state->webView));
    state->bridge->setExposureListener(
        [weakState = std::weak_ptr<State>(state)](const std::string& scriptName,
                                                  const std::vector<platform::ServiceMethod>& methods) {
            auto self = weakState.lock();
            if (!self) return;
            self->exposures[scriptName] = channel_scripts::exposure(scriptName, methods);
            self->rebuildUserScripts();
        });
    if (state->configuration.registerHostServices) {
        auto readActivity = [weakState = std::weak_ptr<State>(state),
                             mainQueue = state->configuration.mainQueue](std::function<void(BridgeActivity)> done) {
            mainQueue->async([weakState, done = std::move(done)] {
                auto self = weakState.lock();
                if (!self) return;
                done(BridgeActivity{self->bridge->unansweredCalls(), self->heldReplies->load(),
                                    self->uploads.pending()});
            });
        };
        state->configuration.registerHostServices(*state->bridge, readActivity);
    }
}

WebKitBridgedWebView::~WebKitBridgedWebView() {
    state->navigationGuard.reset();
    state->webProcessWatch.reset();
    state->permissionRequests.reset();
    state->scriptDialogs.reset();
    state->webDriverAccess.reset();
    g_signal_handlers_disconnect_by_data(state->webView, state.get());
    g_signal_handler_disconnect(state->contentManager.get(), state->messageHandlerId);
    state->contentManager.reset();
    state->context.reset();
}

std::shared_ptr<platform::WebBridge> WebKitBridgedWebView::bridge() const { return state->bridge; }

std::shared_ptr<platform::UIView> WebKitBridgedWebView::view() const { return state->widgetView; }

void WebKitBridgedWebView::loadWebApplication() { loadStartPage(state->webView); }

}  // namespace linux_host
