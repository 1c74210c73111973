/*
 * Decides whether an HTTP request may reach the driver from its Origin and Host headers and the
 * listening port, returning the first refusal reason found.
 */
#include "driver/request_admission.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace driver {

std::optional<std::string> admissionRefusal(const std::optional<std::string>& origin,
                                            const std::optional<std::string>& host, int port) {
    if (origin) return "a request with an Origin (" + *origin + "), as a web page sends";
    if (!host || host->empty()) return std::string("a request without a Host");
    std::string name = *host;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::array<const char*, 3> loopbackNames{"127.0.0.1", "localhost", "[::1]"};
    // Host must be a loopback name plus this exact port, compared case-insensitively: with port
    // 4444, "LocalHost:4444" passes, "localhost" alone does not.
    const std::string suffix = ":" + std::to_string(port);
    const bool allowed = std::any_of(loopbackNames.begin(), loopbackNames.end(),
                                     [&](const char* loopback) { return name == loopback + suffix; });
    if (!allowed) return "a request for the host '" + *host + "', not a loopback name with port " + std::to_string(port);
    return std::nullopt;
}

}  // namespace driver
