/*
 * Wraps one WebKit script-message reply so that it can be answered on the main queue, either with
 * one JSON string or with a run of page scripts followed by a true reply. make takes references on
 * the reply, the context and the view, and raises the shared `held` count. The shared_ptr's
 * deleter gives them back on the main queue and lowers the count.
 */
#include "linux_host/webkit/pending_reply.h"

#include <utility>

#include "platform/queue_check.h"

namespace linux_host {

std::shared_ptr<PendingReply> PendingReply::make(WebKitScriptMessageReply* reply, JSCContext* context,
                                                 WebKitWebView* view,
                                                 std::shared_ptr<platform::DispatchQueue> mainQueue,
                                                 std::shared_ptr<std::atomic<std::size_t>> held) {
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply), GObjectPtr<JSCContext>::retain(context),
                                     GObjectPtr<WebKitWebView>::retain(view), mainQueue};
    ++*held;
    return std::shared_ptr<PendingReply>(pending, [mainQueue = std::move(mainQueue), held](PendingReply* done) {
        auto release = [done, held] {
            webkit_script_message_reply_unref(done->reply);
            delete done;
            // Lowered only after the delete, so `held` still counts a reply while its context and
            // view are being released.
            --*held;
        };
        // The last reference usually goes with the main-queue item that
        // answered: released there, without a further turn of the loop.
        if (mainQueue->isCurrent()) {
            release();
        } else {
            // From any other thread the release waits for a turn of the main queue; the captured
            // `held` keeps the counter alive until then.
            mainQueue->async(std::move(release));
        }
    });
}

void PendingReply::answer(const std::string& answerText) {
    SOFTPHONE_DCHECK_ON_QUEUE_THREAD(mainQueue);
    GBytes* bytes = g_bytes_new_static(answerText.data(), answerText.size());
    const auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context.get(), bytes));
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value.get());
}

void PendingReply::answerInPieces(const PiecedAnswer& answer) {
    SOFTPHONE_DCHECK_ON_QUEUE_THREAD(mainQueue);
    std::string script;
    // Each piece's script is written into the same string and handed to WebKit before the next
    // one, so the pieces are handed over in index order and the settle script goes last.
    for (std::size_t index = 0; index < answer.pieceCount(); ++index) {
        answer.writePieceScript(index, script);
        evaluate(script);
    }
    evaluate(answer.settleScript());
    const auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_boolean(context.get(), TRUE));
    webkit_script_message_reply_return_value(reply, value.get());
}

void PendingReply::evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace linux_host
