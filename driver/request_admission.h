#pragma once

#include <optional>
#include <string>

namespace driver {

// Why a request is refused, or nothing when it may go on. Only clients of
// this machine that name it by a loopback name: a request with an Origin is
// a web page's, and a Host of any other name is how a page on another name
// reaches a loopback port (DNS rebinding).
std::optional<std::string> admissionRefusal(const std::optional<std::string>& origin,
                                            const std::optional<std::string>& host, int port);

}  // namespace driver
