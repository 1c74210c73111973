#pragma once

#include "linux_host/toolkit/toolkit.h"

#include <memory>
#include <string>

#include "linux_host/gobject/gobject_ptr.h"
#include "platform/dispatch.h"

namespace linux_host {

// A request to the bundle's scheme answered later, once work on another
// queue is done. The request is a main-thread object: whichever thread lets
// go of the last reference, it is released on the main queue, and finished
// as an error there if nothing finished it before, so every request is
// finished exactly once.
class HeldSchemeRequest {
public:
    // Main thread.
    static std::shared_ptr<HeldSchemeRequest> make(WebKitURISchemeRequest* request,
                                                   std::shared_ptr<platform::DispatchQueue> mainQueue);

    // Main thread; each finishes the request, and only the first counts.
    void finish(std::string body, const char* contentType);
    void fail(const char* message);

private:
    explicit HeldSchemeRequest(WebKitURISchemeRequest* request);

    GObjectPtr<WebKitURISchemeRequest> request;
    bool finished = false;
};

}  // namespace linux_host
