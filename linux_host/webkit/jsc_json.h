#pragma once

#include <jsc/jsc.h>

#include "platform/json.h"

namespace linuxhost {

// JSON-like values straight between JavaScriptCore and native code, without
// JSON text in between: a recording is tens of megabytes of string, and every
// extra whole copy of it costs time and memory. Main thread only.

// What JSON.stringify followed by a parse would give for a value the page made
// of strings, finite numbers, Booleans, null, undefined, arrays and plain
// objects: undefined drops out of objects and is null in arrays.
platform::JsonValue jsonFromValue(JSCValue* value);

// `json` as a value of `context`. Invalid UTF-8 in a string becomes U+FFFD;
// numbers that are not finite become null, as in JSON text. Strings are moved
// out of `json` as they are copied, so at most one whole copy of the largest
// string exists at a time. The caller owns the result.
JSCValue* valueFromJson(JSCContext* context, platform::JsonValue&& json);

}  // namespace linuxhost
