#pragma once

#include <string>

namespace driver {

// A WebDriver error's JSON body: {"value": {"error", "message", "stacktrace"}}.
std::string webDriverErrorBody(const std::string& error, const std::string& message);

}  // namespace driver
