#pragma once

#include <string>

#include "platform/json.h"

namespace timeline {

// `value` as JSON text that can stand inside an HTML <script> element: no
// '<', '>' or '&' (so nothing in it ends the element or opens a comment) and
// no U+2028 or U+2029, all written as \u escapes. Text that is not UTF-8
// becomes U+FFFD.
std::string scriptSafeJson(const platform::JsonValue& value);

}  // namespace timeline
