/*
 * Builds a WebDriver error response body from an error code and a message, with an empty
 * stacktrace.
 */
#include "driver/webdriver_error.h"

#include <nlohmann/json.hpp>

namespace driver {

std::string webDriverErrorBody(const std::string& error, const std::string& message) {
    return nlohmann::json{{"value", {{"error", error}, {"message", message}, {"stacktrace", ""}}}}.dump();
}

}  // namespace driver
