#pragma once

#include <jsc/jsc.h>

#include "platform/json.h"

namespace linuxhost {

// JSON-like values straight from JavaScriptCore to native code, without JSON
// text in between: a recording is tens of megabytes of string, and every extra
// whole copy of it costs time and memory. Main thread only.

// What JSON.stringify followed by a parse would give for a value the page made
// of strings, finite numbers, Booleans, null, undefined, arrays and plain
// objects: undefined drops out of objects and is null in arrays.
platform::JsonValue jsonFromValue(JSCValue* value);

}  // namespace linuxhost
