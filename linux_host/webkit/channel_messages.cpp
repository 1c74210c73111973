/*
 * Connects the page channel's script message handler to the bridge. The constructor registers the
 * handler with reply and connects received(), which forwards each message to receive() on the main
 * thread until the destructor disconnects it. receive() decodes the message and sends console
 * lines and dropped-message notes to the console callbacks. Refusals and calls get their reply
 * wrapped in a PendingReply counted by `held`. Calls go to the bridge with a callback that runs on
 * the answering thread, prepares the reply there, and only hops to the main queue to hand it over.
 */
#include "linux_host/webkit/channel_messages.h"

#include <utility>
#include <variant>

#include "linux_host/bundle/bundle_path.h"
#include "linux_host/page_channel/answer_script.h"
#include "linux_host/page_channel/channel_scripts.h"
#include "linux_host/page_channel/message_decoding.h"
#include "linux_host/webkit/pending_reply.h"
#include "platform/queue_check.h"

namespace linux_host {

ChannelMessages::ChannelMessages(Parts given) : parts(std::move(given)) {
    webkit_user_content_manager_register_script_message_handler_with_reply(
        parts.contentManager, channel_scripts::messageHandlerName, nullptr);
    const std::string signal =
        std::string("script-message-with-reply-received::") + channel_scripts::messageHandlerName;
    // The detail after :: limits the signal to this handler's name, so messages to other handlers
    // never reach received().
    handlerId = g_signal_connect(parts.contentManager, signal.c_str(), G_CALLBACK(received), this);
}

ChannelMessages::~ChannelMessages() { g_signal_handler_disconnect(parts.contentManager, handlerId); }

gboolean ChannelMessages::received(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                   gpointer data) {
    static_cast<ChannelMessages*>(data)->receive(message, reply);
    return TRUE;
}

void ChannelMessages::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
    SOFTPHONE_DCHECK_ON_QUEUE_THREAD(parts.mainQueue);
    const char* current = webkit_web_view_get_uri(parts.view);
    // Messages are read only while the view shows a bundle address; others are logged and not
    // answered.
    if (!current || !isBundleURI(current)) {
        parts.console("⚡️  Ignored a message to the native channel: the web view is not showing the bundle");
        return;
    }
    auto decoded = decodeMessage(message, parts.key, *parts.uploads);
    if (auto* line = std::get_if<DecodedConsoleLine>(&decoded)) {
        if (parts.pageConsole) {
            parts.pageConsole(line->level, line->line);
        } else {
            parts.console(line->line);
        }
        return;
    }
    if (auto* dropped = std::get_if<DroppedMessage>(&decoded)) {
        parts.console(dropped->line);
        return;
    }
    auto pending = PendingReply::make(reply, jsc_value_get_context(message), parts.view, parts.mainQueue, held);
    if (auto* refused = std::get_if<RefusedCall>(&decoded)) {
        pending->answer(replyText(false, platform::JsonValue(refused->message)));
        return;
    }
    auto& call = std::get<DecodedCall>(decoded);
    const auto number = call.number;
    parts.bridge->handleCall(shell::IncomingCall{
        std::move(call.service), std::move(call.method), std::move(call.options),
        // On the thread that answers, so that the main thread does no more than hand answers over.
        [pending = std::move(pending), mainQueue = parts.mainQueue, number](shell::CallAnswer callAnswer) {
            // Only a resolved answer to a call that carries a number can go in pieces.
            // PiecedAnswer::from decides whether to split the result; otherwise the whole result
            // goes as one JSON reply text.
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

}  // namespace linux_host
