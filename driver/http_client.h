#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <optional>
#include <string>

namespace driver {

// An answer over HTTP; status 0 when none came (nothing listening, cut off).
struct HttpReply {
    unsigned status = 0;
    std::string body;
};
using HttpDone = std::function<void(HttpReply)>;

// A session of HTTP requests to the private drivers, with no proxy: they are
// all on this machine.
SoupSession* newLoopbackSession();

// Sends one request on the main loop; `done` runs there with the answer. A
// body goes as JSON.
void sendRequest(SoupSession* session, const std::string& method, const std::string& url,
                 const std::optional<std::string>& body, HttpDone done);

}  // namespace driver
