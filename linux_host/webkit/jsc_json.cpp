/*
 * Converts JavaScriptCore values to platform::JsonValue by reading them directly. `jsonFromValue`
 * recurses through array elements and object properties, releasing each value it fetches.
 * `stringFromPieces` joins an array of strings after sizing the result from the pieces' lengths.
 * Whole numbers become integers, so they compare as parsed JSON text would.
 */
#include "linux_host/webkit/jsc_json.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace linuxhost {
namespace {

platform::JsonValue numberFromDouble(double number) {
    // As a JSON parse reads the digits JSON.stringify writes.
    if (std::trunc(number) == number && std::fabs(number) < 9.2e18) {
        if (number >= 0) return static_cast<std::uint64_t>(number);
        return static_cast<std::int64_t>(number);
    }
    return number;
}

JSCValue* property(JSCValue* object, const char* name) { return jsc_value_object_get_property(object, name); }

// Appends the UTF-8 text of the string `value` to `text`.
void appendUtf8(JSCValue* value, std::string& text) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    // GLib may give null data for an empty string, hence the check before appending.
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (data) text.append(data, size);
    g_bytes_unref(bytes);
}

}  // namespace

platform::JsonValue jsonFromValue(JSCValue* value) {
    if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) return nullptr;
    if (jsc_value_is_boolean(value)) return static_cast<bool>(jsc_value_to_boolean(value));
    if (jsc_value_is_number(value)) return numberFromDouble(jsc_value_to_double(value));
    if (jsc_value_is_string(value)) {
        std::string text;
        appendUtf8(value, text);
        return platform::JsonValue(std::move(text));
    }
    if (jsc_value_is_array(value)) {
        platform::JsonValue array = platform::JsonValue::array();
        JSCValue* lengthValue = property(value, "length");
        // The length is read as a double and truncated to guint. A hole in the array reads as
        // undefined, which the recursion turns into null.
        const auto length = static_cast<guint>(jsc_value_to_double(lengthValue));
        g_object_unref(lengthValue);
        for (guint i = 0; i < length; ++i) {
            JSCValue* element = jsc_value_object_get_property_at_index(value, i);
            array.push_back(jsonFromValue(element));
            g_object_unref(element);
        }
        return array;
    }
    // Functions are objects too; excluding them here sends them to the final return, which gives
    // null.
    if (jsc_value_is_object(value) && !jsc_value_is_function(value)) {
        platform::JsonValue object = platform::JsonValue::object();
        gchar** names = jsc_value_object_enumerate_properties(value);
        // Enumeration can give a null list when there are no enumerable properties, so the list is
        // checked before it is dereferenced.
        for (gchar** name = names; name && *name; ++name) {
            JSCValue* member = property(value, *name);
            if (!jsc_value_is_undefined(member)) object[*name] = jsonFromValue(member);
            g_object_unref(member);
        }
        g_strfreev(names);
        return object;
    }
    return nullptr;
}

std::optional<std::string> stringFromPieces(JSCValue* pieces) {
    if (!jsc_value_is_array(pieces)) return std::nullopt;
    JSCValue* lengthValue = property(pieces, "length");
    const auto count = static_cast<guint>(jsc_value_to_double(lengthValue));
    g_object_unref(lengthValue);
    std::vector<JSCValue*> items;
    items.reserve(count);
    bool allStrings = true;
    std::size_t units = 0;
    // Each item stays referenced for the second pass. Collecting stops at the first non-string,
    // and the items already taken are still released at the end.
    for (guint i = 0; i < count; ++i) {
        items.push_back(jsc_value_object_get_property_at_index(pieces, i));
        if (!jsc_value_is_string(items.back())) {
            allStrings = false;
            break;
        }
        JSCValue* pieceLength = property(items.back(), "length");
        // Sums the UTF-16 lengths. For example, the pieces "ab" and "é" give 3 units, so 3 bytes
        // are reserved, while the UTF-8 text takes 4 bytes.
        units += static_cast<std::size_t>(jsc_value_to_double(pieceLength));
        g_object_unref(pieceLength);
    }
    std::optional<std::string> text;
    if (allStrings) {
        text.emplace();
        // Exact for ASCII text; UTF-8 never takes fewer bytes than UTF-16 units.
        text->reserve(units);
        for (JSCValue* item : items) appendUtf8(item, *text);
    }
    // Runs whether or not every piece was a string, releasing exactly the items fetched.
    for (JSCValue* item : items) g_object_unref(item);
    return text;
}

}  // namespace linuxhost
