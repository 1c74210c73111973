/*
 * Routes the page channel's scheme requests: uploads always go to the upload receiver, and calls
 * only when one-request calls are turned on.
 */
#include "linux_host/webkit/channel_requests.h"

#include "linux_host/page_channel/channel_uploads.h"

namespace linux_host {

bool takeChannelRequest(std::string_view path, WebKitURISchemeRequest* request, const ChannelRequests& requests) {
    if (path == uploadPath) {
        receiveUpload(request, requests.uploads);
        return true;
    }
    if (path == std::string_view(callPath) && requests.calls) {
        receiveCallRequest(request, *requests.calls);
        return true;
    }
    return false;
}

}  // namespace linux_host
