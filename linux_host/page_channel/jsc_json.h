#pragma once

#include <jsc/jsc.h>

#include <cstddef>
#include <optional>
#include <string>

#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/page_channel/call_limits.h"
#include "platform/json.h"

namespace linux_host {

// JSON-like values straight from JavaScriptCore to native code, without JSON
// text in between: a recording is tens of megabytes of string, and every extra
// whole copy of it costs time and memory. Main thread only.

// Appends the UTF-8 of the string `value`, all of it: a lone surrogate half
// becomes U+FFFD, as TextEncoder makes it, and a NUL stays a NUL.
void appendWholeUtf8(JSCValue* value, std::string& text);
std::string wholeUtf8(JSCValue* value);

// JavaScriptCore's own conversion of the string `value`: exact only for
// well-formed text (it ends at a lone surrogate half).
std::string convertedUtf8(JSCValue* value);

// For a message that is a call, [key, service, method, options, number] or
// [key, service, method, options, long strings, number], with a key of
// `keyLength` characters, names within the call limits, its strings and
// names all well-formed and its options within the limits and of plain
// objects and arrays: its length, 5 or 6. Such a call's key, names and options
// read exactly with JavaScriptCore's own conversions. 0 for anything else.
std::size_t quickCallLength(JSCValue* message, std::size_t keyLength);

// The checks behind `quickCallLength` as built into the program
// (quick_checks.js): a function expression, to be called with the limits,
// then with the Object.prototype of the values' context. They run in a
// context of our own beside that one, never in it.
extern const char* const quickChecksFunction;

// Reads the values of one call, counting them against the call limits
// (call_limits.h) together. Once a limit is passed it reads nothing more, and
// `excess` says which.
class CallValueReader {
public:
    // `quick`: the values are known to read exactly with JavaScriptCore's own
    // conversions (quickCallLength).
    explicit CallValueReader(bool quick = false) : knownQuick(quick) {}

    // What JSON.stringify followed by a parse would give for a value the page
    // made of strings, finite numbers, Booleans, null, undefined, arrays and
    // plain objects: undefined drops out of objects and is null in arrays.
    // Nothing when the value is over a limit.
    std::optional<platform::JsonValue> json(JSCValue* value);

    // The string sent as `pieces`, an array of strings, joined; it counts as
    // one value. Nothing when `pieces` is anything else or over a limit. Each
    // piece is converted on its own, so no converted copy of the whole text
    // exists beside the joined one (a surrogate pair split between two pieces
    // is two lone halves).
    std::optional<std::string> joinedPieces(JSCValue* pieces);

    // Counts `count` more values, and says whether they are within the limit.
    bool countValues(std::size_t count);
    // Checks the member count of one object.
    bool checkKeys(std::size_t count);

    std::optional<calllimits::Excess> excess() const { return over; }

private:
    std::optional<platform::JsonValue> read(JSCValue* value, std::size_t level);
    std::optional<platform::JsonValue> readArray(JSCValue* array, std::size_t level);
    std::optional<platform::JsonValue> readObject(JSCValue* object, std::size_t level);
    // When JavaScriptCore's own conversions are exact for the value (`quick`).
    std::optional<platform::JsonValue> readPlainObject(JSCValue* object, std::size_t level);
    std::nullopt_t refuse(calllimits::Excess excess);

    const bool knownQuick;
    bool quick = false;
    std::size_t values = 0;
    std::optional<calllimits::Excess> over;
};

// The members of an object as JSON sees them (own, enumerable, string-keyed),
// names and values in the same order, read without cutting any name short.
class ObjectMembers {
public:
    explicit ObjectMembers(JSCValue* object);

    std::size_t size() const { return count; }
    std::string name(std::size_t index) const;
    GObjectPtr<JSCValue> value(std::size_t index) const;

private:
    GObjectPtr<JSCValue> names;
    mutable GObjectPtr<JSCValue> values;
    JSCValue* object;
    std::size_t count = 0;
};

// The `length` of a string or array, read natively.
std::size_t lengthOf(JSCValue* value);

// A shorthand for a whole value without a call's other values beside it.
inline std::optional<platform::JsonValue> jsonFromValue(JSCValue* value) { return CallValueReader().json(value); }

}  // namespace linux_host
