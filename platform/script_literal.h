#pragma once

#include <string>

#include "platform/json.h"

namespace platform {

// `value` as JSON text, which is also a script literal of the same value
// (U+2028 and U+2029 included, since ES2019): the one way native code puts a
// value into a script it has a web view evaluate. Invalid UTF-8 in a string
// becomes U+FFFD, as the page would read it.
std::string scriptLiteral(const JsonValue& value);

}  // namespace platform
