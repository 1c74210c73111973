#pragma once

#include "linux_host/toolkit/toolkit.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/page_channel/answer_script.h"
#include "platform/dispatch.h"

namespace linux_host {

// The reply to one call, with the context its answer is made in and the web
// view an answer script runs in. All are main-thread objects: whichever
// thread lets go of the last reference, they are released on the main queue
// (at once when that is the thread running one of its items).
// A reply released unanswered settles nothing in the page (the page reads an
// empty reply as no answer). `held` counts the replies alive.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
    GObjectPtr<WebKitWebView> view;
    std::shared_ptr<platform::DispatchQueue> mainQueue;

    // Main thread.
    static std::shared_ptr<PendingReply> make(WebKitScriptMessageReply* reply, JSCContext* context,
                                              WebKitWebView* view, std::shared_ptr<platform::DispatchQueue> mainQueue,
                                              std::shared_ptr<std::atomic<std::size_t>> held);

    // Main thread. `answerText` is the JSON text of [resolved, value or
    // message]: one string costs WebKit far less to carry than the
    // structure it stands for, and the page parses it at once.
    void answer(const std::string& answerText);

    // Main thread. The scripts settle the call; the reply tells the page to
    // wait for them. Which reaches the page first does not matter: scripts
    // run in the order they were handed over, and the page waits for both.
    void answerInPieces(const PiecedAnswer& answer);

private:
    void evaluate(const std::string& script);
};

}  // namespace linux_host
