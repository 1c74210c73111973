#pragma once

#include <string>

#include "platform/json.h"

namespace test_support {

// A script whose value is [build, reference] for messages carrying `key`:
// build(bytes) makes a message from fuzz input, and reference(message,
// uploads) says, as JSON text, what native code must decode it to, by the
// protocol's rules read plainly in JavaScript.
std::string messageFuzzSource(const std::string& key);

}  // namespace test_support
