#pragma once

#include <jsc/jsc.h>

#include <optional>
#include <string>

#include "platform/json.h"

namespace linuxhost {

// JSON-like values straight from JavaScriptCore to native code, without JSON
// text in between: a recording is tens of megabytes of string, and every extra
// whole copy of it costs time and memory. Main thread only.

// What JSON.stringify followed by a parse would give for a value the page made
// of strings, finite numbers, Booleans, null, undefined, arrays and plain
// objects: undefined drops out of objects and is null in arrays.
platform::JsonValue jsonFromValue(JSCValue* value);

// The string sent as `pieces`, an array of strings, joined; nothing when
// `pieces` is anything else. Each piece is converted on its own, so no
// converted copy of the whole text exists beside the joined one.
std::optional<std::string> stringFromPieces(JSCValue* pieces);

}  // namespace linuxhost
