#include "platform/script_literal.h"

namespace platform {

std::string scriptLiteral(const JsonValue& value) {
    // Invalid UTF-8 would make the whole script unreadable; it becomes U+FFFD.
    return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

}  // namespace platform
