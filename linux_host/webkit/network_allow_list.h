#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace linux_host {

// What a page may load over the network. A page of the bundle loads the
// bundle (app://bundle/), data: and blob: addresses, and the origins the
// person running the program allowed (--allow-origin), nothing else: every
// kind of request (fetch, XHR, WebSocket, EventSource, beacons, media,
// images, scripts, styles, fonts, frames' sources, workers and what they
// load), redirects included. WebKit holds the rule as a content security
// policy (`contentSecurityPolicy`) that every answer of the bundle carries
// (bundle_scheme.h), so that every document and worker of the bundle keeps
// to it, and a policy of the page's own still applies on top. (The view's
// default-content-security-policy would reach them too, but WebKit then
// ignores every policy a page sets.) Frames show only the bundle's
// documents (navigation_policy.h), so no document of the view escapes the
// rule. WebKit's refusals come back as its console messages, from which
// `networkRefusalLine` makes the program's line.
struct AllowedOrigin {
    std::string scheme;  // "http", "https", "ws" or "wss"
    std::string host;    // lower case
    // Empty for the scheme's default port, which is then left out of `text`.
    std::string port;
    // scheme://host[:port]
    std::string text() const;
    friend bool operator==(const AllowedOrigin&, const AllowedOrigin&) = default;
};

// One --allow-origin value, or the reason it cannot be one: SCHEME://HOST[:PORT]
// and nothing else (no path, not even "/", no user, no wildcard); HOST a
// name or an IPv4 address, which is what a content security policy can name.
std::variant<AllowedOrigin, std::string> parseAllowedOrigin(std::string_view text);

// The view's default content security policy for these origins: every
// directive falls back to default-src. Inline scripts and styles, eval and
// WebAssembly stay allowed, as without a policy; a page's own policy still
// applies on top.
std::string contentSecurityPolicy(const std::vector<AllowedOrigin>& allowed);

// Whether a request for `url` is within the rule above, the way a content
// security policy matches it: an origin allowed over http (ws) is allowed
// over https (wss) too, at the same port or each scheme's default.
bool isAllowedURL(std::string_view url, const std::vector<AllowedOrigin>& allowed);

// From one of WebKit's console messages (of the SECURITY source) refusing a
// load by a content security policy, "Refused to <what> URL because ...":
// the program's line for it, when the URL is one the rule refuses (a page's
// own policy may refuse others, which is no refusal of ours).
std::optional<std::string> networkRefusalLine(std::string_view consoleMessage,
                                              const std::vector<AllowedOrigin>& allowed);

}  // namespace linux_host
