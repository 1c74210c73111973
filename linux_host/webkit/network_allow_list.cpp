/*
 * Parses --allow-origin values, builds the content security policy from them, and checks addresses
 * against them the way the policy matches. `parseAllowedOrigin` is strict and normalises (lower
 * case, default port dropped). `urlOrigin` pulls scheme, host and port out of any address loosely,
 * and `matches` compares the two. `isAllowedURL` and `networkRefusalLine` use these to tell which
 * of WebKit's refusals come from this list.
 */
#include "linux_host/webkit/network_allow_list.h"

#include <algorithm>
#include <cctype>

namespace linux_host {
namespace {

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    // The empty result also means "not a scheme --allow-origin accepts" to `parseAllowedOrigin`.
    return {};
}

bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

// Dot-separated labels of letters, digits and hyphens, which covers IPv4
// addresses too; a hyphen neither starts nor ends a label.
bool isHostName(std::string_view host) {
    // 253 and 63 are the DNS limits for a whole name and for one label.
    if (host.empty() || host.size() > 253) return false;
    std::size_t start = 0;
    while (true) {
        const auto dot = host.find('.', start);
        const auto label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty label refuses "a..b" and a trailing dot, as in "h.". A hyphen at either end
        // refuses "-x".
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        if (!std::all_of(label.begin(), label.end(), isNameCharacter)) return false;
        // With no dot left, the label ran to the end of the host and every label passed.
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// The origin of a URL as far as the rule needs it; nothing without "//".
struct URLOrigin {
    std::string scheme;
    std::string host;
    std::string port;  // as written; empty when not
};

std::optional<URLOrigin> urlOrigin(std::string_view url) {
    const auto colon = url.find(':');
    // Needs "//" right after the first colon, so "mailto:x" and "about:blank" give nothing.
    if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return std::nullopt;
    URLOrigin origin{lower(url.substr(0, colon)), {}, {}};
    std::string_view authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    const auto close = authority.rfind(']');
    const auto portColon = authority.rfind(':');
    // A colon counts as the port separator only after any ']'. So "[::1]" keeps its colons in the
    // host, while "[::1]:8080" gives the port "8080".
    if (portColon != std::string_view::npos && (close == std::string_view::npos || portColon > close)) {
        origin.port = std::string(authority.substr(portColon + 1));
        authority = authority.substr(0, portColon);
    }
    // A bracketed host keeps its brackets, so it never equals an allowed host, which the parser
    // forbids from containing brackets.
    origin.host = lower(authority);
    return origin;
}

bool upgrades(std::string_view from, std::string_view to) {
    // Only upward: an allowed http origin admits https and ws admits wss, never the reverse.
    return (from == "http" && to == "https") || (from == "ws" && to == "wss");
}

// As WebKit's content security policy matches a source to an address
// (ContentSecurityPolicySource.cpp): the ports compared as given, a
// scheme's default port the same as none.
bool matches(const AllowedOrigin& allowed, const URLOrigin& url) {
    if (allowed.host != url.host) return false;
    if (allowed.scheme != url.scheme && !upgrades(allowed.scheme, url.scheme)) return false;
    const std::string urlPort = url.port == defaultPort(url.scheme) ? "" : url.port;
    if (allowed.port == urlPort) return true;
    if (allowed.port == "80" && url.scheme == "https" && urlPort.empty()) return true;
    return urlPort.empty() && allowed.port == defaultPort(url.scheme);
}

}  // namespace

std::string AllowedOrigin::text() const { return scheme + "://" + host + (port.empty() ? "" : ":" + port); }

std::variant<AllowedOrigin, std::string> parseAllowedOrigin(std::string_view text) {
    // Every reason given is wrapped with the expected form and the value that was given.
    const auto refusal = [&](const std::string& why) {
        return "--allow-origin takes SCHEME://HOST[:PORT] (SCHEME http, https, ws or wss; nothing after), not '" +
               std::string(text) + "': " + why;
    };
    const auto separator = text.find("://");
    if (separator == std::string_view::npos) return refusal("no SCHEME://");
    AllowedOrigin origin{lower(text.substr(0, separator)), {}, {}};
    if (defaultPort(origin.scheme).empty()) return refusal("the scheme is not http, https, ws or wss");
    std::string_view rest = text.substr(separator + 3);
    // Brackets, which IPv6 hosts need, are refused before anything else.
    if (rest.find_first_of("[]") != std::string_view::npos) return refusal("the host is not a name or an IPv4 address");
    // Anything after the host other than a port is refused, even a lone "/".
    if (const auto end = rest.find_first_of("/?#@"); end != std::string_view::npos) {
        return refusal(rest[end] == '@' ? "a user name is not part of an origin" : "a path is not part of an origin");
    }
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        const std::string_view port = rest.substr(colon + 1);
        rest = rest.substr(0, colon);
        // The five-digit limit keeps std::stoul within range. The leading-zero check refuses "0"
        // and padded ports such as "080".
        const bool digits = !port.empty() && port.size() <= 5 &&
                            std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || port.front() == '0' || std::stoul(std::string(port)) > 65535) {
            return refusal("the port is not a number from 1 to 65535");
        }
        if (port != defaultPort(origin.scheme)) origin.port = std::string(port);
    }
    if (!isHostName(rest)) return refusal("the host is not a name or an IPv4 address");
    // Lower-cased only after validation; `isHostName` accepts either case.
    origin.host = lower(rest);
    return origin;
}

std::string contentSecurityPolicy(const std::vector<AllowedOrigin>& allowed) {
    std::string policy = "default-src app://bundle data: blob: 'unsafe-inline' 'unsafe-eval'";
    for (const auto& origin : allowed) policy += " " + origin.text();
    return policy;
}

bool isAllowedURL(std::string_view url, const std::vector<AllowedOrigin>& allowed) {
    // With no colon, find gives npos and the whole address counts as the scheme; it can then match
    // nothing but "data" or "blob".
    const std::string scheme = lower(url.substr(0, url.find(':')));
    if (scheme == "data" || scheme == "blob") return true;
    const auto origin = urlOrigin(url);
    if (!origin) return false;
    // An app: address is allowed only for host "bundle" with no port; the allowed origins never
    // apply to it.
    if (origin->scheme == "app") return origin->host == "bundle" && origin->port.empty();
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const AllowedOrigin& each) { return matches(each, *origin); });
}

std::optional<std::string> networkRefusalLine(std::string_view consoleMessage,
                                              const std::vector<AllowedOrigin>& allowed) {
    if (!consoleMessage.starts_with("Refused to ")) return std::nullopt;
    const auto because = consoleMessage.find(" because ");
    if (because == std::string_view::npos) return std::nullopt;
    const std::string_view before = consoleMessage.substr(0, because);
    // The address is the last word before " because ". The prefix always holds a space, from
    // "Refused to ", so rfind finds one.
    const std::string_view url = before.substr(before.rfind(' ') + 1);
    // Refusals of inline scripts and the like name no address.
    if (url.find(':') == std::string_view::npos || isAllowedURL(url, allowed)) return std::nullopt;
    const auto origin = urlOrigin(url);
    const std::string originText = origin ? AllowedOrigin{origin->scheme, origin->host, origin->port}.text()
                                          : lower(url.substr(0, url.find(':') + 1));
    return "⚡️  Not loading " + std::string(url) + ": " + originText + " is not an allowed origin (--allow-origin)";
}

}  // namespace linux_host
