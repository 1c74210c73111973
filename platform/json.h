#pragma once

#include <nlohmann/json.hpp>

namespace platform {

// JSON-like values as they travel between the web application and native code.
using JsonValue = nlohmann::json;

// The string-keyed map with which a command resolves.
using ResultObject = nlohmann::json;

}  // namespace platform
