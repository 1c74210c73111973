/*
 * Checks the address a --webdriver run was handed: "host:port" split at its last colon, the port
 * decimal from 1 to 65535, and the host localhost, [::1] or a dotted 127.x.x.x address; and words
 * the line for a run whose session never came.
 */
#include "linux_host/launch/webdriver_launch.h"

#include <algorithm>
#include <cctype>

namespace linux_host {
namespace {

bool isPort(const std::string& text) {
    // At most five digits keeps stoi from overflowing; "99999" passes this length test but fails
    // the range below.
    if (text.empty() || text.size() > 5) return false;
    if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
    const int port = std::stoi(text);
    return port > 0 && port <= 65535;
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8, as four decimal parts.
    if (host.rfind("127.", 0) != 0) return false;
    int parts = 0;
    std::size_t start = 0;
    // `<=` lets the part after the last dot be read: its dot is clamped to the size, so start
    // becomes size + 1 and ends the loop; an empty trailing part, as in "127.0.0.", is refused.
    while (start <= host.size()) {
        const std::size_t dot = std::min(host.find('.', start), host.size());
        const std::string part = host.substr(start, dot - start);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); }) ||
            std::stoi(part) > 255)
            return false;
        ++parts;
        start = dot + 1;
    }
    // E.g. "127.1" has two parts and is refused.
    return parts == 4;
}

}  // namespace

std::optional<std::string> driverAddressProblem(const std::optional<std::string>& address) {
    if (!address || address->empty())
        return std::string("--webdriver waits for a WebDriver driver, and none started this program (") +
               driverAddressVariable + " is not set)";
    // The last colon, so "[::1]:4444" keeps "[::1]" whole as its host.
    const auto colon = address->rfind(':');
    const bool valid = colon != std::string::npos && isPort(address->substr(colon + 1)) &&
                       isLoopbackHost(address->substr(0, colon));
    if (!valid)
        return "--webdriver takes a driver on this machine only, at a loopback address and port, not '" + *address +
               "'";
    return std::nullopt;
}

std::string noSessionLine(const std::string& address) {
    return "no WebDriver session started within " + std::to_string(sessionWait.count()) +
           " seconds; is a driver waiting at " + address + "?";
}

}  // namespace linux_host
