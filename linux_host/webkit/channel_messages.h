#pragma once

#include "linux_host/toolkit/toolkit.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "linux_host/page_channel/channel_uploads.h"
#include "platform/dispatch.h"
#include "shell/web_bridge_impl.h"

namespace linux_host {

// Receives what the channel's page side posts to its script message handler
// (message_decoding.h): calls go to the bridge and are answered through their
// replies (pending_reply.h), console lines to `pageConsole`, refusals are
// answered at once and dropped messages get one console line. Made, used and
// destroyed on the main thread, within the life of the content manager and view.
class ChannelMessages {
public:
    struct Parts {
        WebKitUserContentManager* contentManager = nullptr;
        WebKitWebView* view = nullptr;
        std::string key;
        // The current document's uploads, which calls claim; the owner's.
        ChannelUploads* uploads = nullptr;
        std::shared_ptr<shell::WebBridgeImpl> bridge;
        std::shared_ptr<platform::DispatchQueue> mainQueue;
        shell::Console console;
        // Without it, console lines go to `console`.
        std::function<void(const std::string& level, const std::string& line)> pageConsole;
    };

    explicit ChannelMessages(Parts parts);
    ~ChannelMessages();
    ChannelMessages(const ChannelMessages&) = delete;
    ChannelMessages& operator=(const ChannelMessages&) = delete;

    // Replies to the page's messages not yet let go of; any thread.
    std::size_t heldReplies() const { return held->load(); }

private:
    static gboolean received(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
    void receive(JSCValue* message, WebKitScriptMessageReply* reply);

    Parts parts;
    gulong handlerId = 0;
    // PendingReply objects alive; each lets go of its count on the main queue.
    std::shared_ptr<std::atomic<std::size_t>> held = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace linux_host
