// What --allow-origin takes, which addresses a page may load, and the line
// for a refusal read from WebKit's console message.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "linux_host/webkit/network_allow_list.h"

namespace {

using linux_host::AllowedOrigin;

std::vector<AllowedOrigin> origins(const std::vector<std::string>& texts) {
    std::vector<AllowedOrigin> parsed;
    for (const auto& text : texts) parsed.push_back(std::get<AllowedOrigin>(linux_host::parseAllowedOrigin(text)));
    return parsed;
}

TEST(AllowedOrigin, TakesSchemeHostAndPortInTheirCanonicalForm) {
    struct Case {
        std::string given;
        std::string origin;
    };
    const std::vector<Case> cases = {
        {"wss://sip.example.com", "wss://sip.example.com"},
        {"http://127.0.0.1:5066", "http://127.0.0.1:5066"},
        {"HTTPS://SIP.Example.COM:8443", "https://sip.example.com:8443"},
        // A scheme's default port is the origin without one.
        {"https://example.com:443", "https://example.com"},
        {"ws://localhost:80", "ws://localhost"},
        {"ws://localhost:443", "ws://localhost:443"},
        {"http://a-b.c1.example:65535", "http://a-b.c1.example:65535"},
    };
    for (const auto& c : cases) {
        const auto parsed = linux_host::parseAllowedOrigin(c.given);
        ASSERT_TRUE(std::holds_alternative<AllowedOrigin>(parsed)) << c.given << ": " << std::get<std::string>(parsed);
        EXPECT_EQ(std::get<AllowedOrigin>(parsed).text(), c.origin) << c.given;
    }
}

TEST(AllowedOrigin, RefusesAnythingButAnOriginAndSaysWhy) {
    struct Case {
        std::string given;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"sip.example.com", "no SCHEME://"},
        {"", "no SCHEME://"},
        {"ftp://example.com", "the scheme is not http, https, ws or wss"},
        {"app://bundle", "the scheme is not http, https, ws or wss"},
        {"file:///etc", "the scheme is not http, https, ws or wss"},
        {"https://example.com/", "a path is not part of an origin"},
        {"https://example.com/api", "a path is not part of an origin"},
        {"https://example.com?x", "a path is not part of an origin"},
        {"https://example.com#x", "a path is not part of an origin"},
        {"https://user@example.com", "a user name is not part of an origin"},
        {"https://example.com:", "the port is not a number from 1 to 65535"},
        {"https://example.com:0", "the port is not a number from 1 to 65535"},
        {"https://example.com:080", "the port is not a number from 1 to 65535"},
        {"https://example.com:65536", "the port is not a number from 1 to 65535"},
        {"https://example.com:123456", "the port is not a number from 1 to 65535"},
        {"https://example.com:8a", "the port is not a number from 1 to 65535"},
        {"https://", "the host is not a name or an IPv4 address"},
        {"https://*.example.com", "the host is not a name or an IPv4 address"},
        {"https://*", "the host is not a name or an IPv4 address"},
        {"https://[::1]:5066", "the host is not a name or an IPv4 address"},
        {"https://example..com", "the host is not a name or an IPv4 address"},
        {"https://-example.com", "the host is not a name or an IPv4 address"},
        {"https://exa mple.com", "the host is not a name or an IPv4 address"},
        {"https://example.com; script-src *", "the host is not a name or an IPv4 address"},
        {"https://example.com 'unsafe-eval'", "the host is not a name or an IPv4 address"},
    };
    for (const auto& c : cases) {
        const auto parsed = linux_host::parseAllowedOrigin(c.given);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.given;
        EXPECT_EQ(std::get<std::string>(parsed),
                  "--allow-origin takes SCHEME://HOST[:PORT] (SCHEME http, https, ws or wss; nothing after), not '" +
                      c.given + "': " + c.reason);
    }
}

TEST(NetworkAllowList, APageLoadsTheBundleDataBlobAndTheAllowedOriginsOnly) {
    const auto allowed = origins({"http://127.0.0.1:5066", "wss://sip.example.com", "ws://10.0.0.1"});
    struct Case {
        std::string url;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"app://bundle/index.html", true},
        {"APP://bundle/x.js", true},
        {"app://bundle:1/x.js", false},
        {"app://other/x.js", false},
        {"data:text/plain,x", true},
        {"blob:app://bundle/0b8c5e2a-2d1e-4a8e-9d55-0b4ab1e5c6a1", true},
        {"http://127.0.0.1:5066/secret", true},
        {"http://127.0.0.1:5066", true},
        {"HTTP://127.0.0.1:5066/x", true},
        {"http://user:pass@127.0.0.1:5066/x", true},
        // The secure form of an allowed origin, as a content security policy has it.
        {"https://127.0.0.1:5066/x", true},
        {"http://127.0.0.1:5067/x", false},
        {"http://127.0.0.1/x", false},
        {"http://127.0.0.2:5066/x", false},
        {"http://evil.example@127.0.0.1:5067/", false},
        {"http://127.0.0.1:5066.evil.example/", false},
        {"ws://127.0.0.1:5066/x", false},
        {"wss://sip.example.com/ws", true},
        {"wss://sip.example.com:443/ws", true},
        {"wss://SIP.EXAMPLE.COM/ws", true},
        {"ws://sip.example.com/ws", false},
        {"wss://sip.example.com:8443/ws", false},
        {"wss://sip.example.com.evil.example/ws", false},
        {"https://sip.example.com/", false},
        {"ws://10.0.0.1/x", true},
        {"ws://10.0.0.1:80/x", true},
        {"wss://10.0.0.1/x", true},
        {"wss://10.0.0.1:80/x", false},
        {"ws://10.0.0.1:8080/x", false},
        {"file:///etc/passwd", false},
        {"about:blank", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(linux_host::isAllowedURL(c.url, allowed), c.loads) << c.url;
    EXPECT_FALSE(linux_host::isAllowedURL("http://127.0.0.1:5066/x", {}));
    EXPECT_TRUE(linux_host::isAllowedURL("app://bundle/index.html", {}));
}

TEST(NetworkAllowList, ARefusalOfWebKitsBecomesTheProgramsLineOnlyForAnAddressTheRuleRefuses) {
    const auto allowed = origins({"https://api.example.com"});
    const std::string policyNote =
        " because it appears in neither the connect-src directive nor the default-src directive of the Content "
        "Security Policy.";
    struct Case {
        std::string message;
        std::optional<std::string> line;
    };
    const std::vector<Case> cases = {
        {"Refused to connect to http://127.0.0.1:5066/secret" + policyNote,
         "⚡️  Not loading http://127.0.0.1:5066/secret: http://127.0.0.1:5066 is not an allowed origin (--allow-origin)"},
        {"Refused to connect to ws://127.0.0.1:9/socket" + policyNote + " (app://bundle/index.html:3:7)",
         "⚡️  Not loading ws://127.0.0.1:9/socket: ws://127.0.0.1:9 is not an allowed origin (--allow-origin)"},
        {"Refused to load https://Cdn.Example.com/a.png because it appears in neither the img-src directive nor the "
         "default-src directive of the Content Security Policy.",
         "⚡️  Not loading https://Cdn.Example.com/a.png: https://cdn.example.com is not an allowed origin (--allow-origin)"},
        {"Refused to load file:///etc/passwd because it does not appear in the frame-src directive.",
         "⚡️  Not loading file:///etc/passwd: file:// is not an allowed origin (--allow-origin)"},
        // The page's own policy refused an address the rule allows: no refusal of ours.
        {"Refused to connect to https://api.example.com/v1" + policyNote, std::nullopt},
        {"Refused to load app://bundle/x.js because it does not appear in the script-src directive.", std::nullopt},
        // Refusals that name no address, and other messages.
        {"Refused to execute a script because its hash, its nonce, or 'unsafe-inline' does not appear in the "
         "script-src directive of the Content Security Policy.",
         std::nullopt},
        {"[Report Only] Refused to connect to http://127.0.0.1:5066/" + policyNote, std::nullopt},
        {"Origin app://bundle is not allowed by Access-Control-Allow-Origin. Status code: 200", std::nullopt},
        {"Refused to connect to http://127.0.0.1:5066/", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(linux_host::networkRefusalLine(c.message, allowed), c.line) << c.message;
}

}  // namespace
