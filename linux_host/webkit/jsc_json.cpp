#include "linux_host/webkit/jsc_json.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace linuxhost {
namespace {

bool isValidUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // ASCII runs, the common case, a word at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            __builtin_memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p >= end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        unsigned min = 0;
        unsigned code = 0;
        if ((c & 0xE0) == 0xC0) { length = 2; min = 0x80; code = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { length = 3; min = 0x800; code = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { length = 4; min = 0x10000; code = c & 0x07; }
        else return false;
        if (end - p < length) return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        p += length;
    }
    return true;
}

JSCValue* stringValue(JSCContext* context, std::string text) {
    if (!isValidUtf8(text)) {
        // The same replacement the JSON text of an answer makes.
        text = platform::JsonValue::parse(
                   platform::JsonValue(std::move(text)).dump(-1, ' ', false, platform::JsonValue::error_handler_t::replace))
                   .get<std::string>();
    }
    // JavaScriptCore copies the bytes; the static wrapper saves a copy of our own.
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

JSCValue* numberValue(JSCContext* context, double number) {
    return std::isfinite(number) ? jsc_value_new_number(context, number) : jsc_value_new_null(context);
}

platform::JsonValue numberFromDouble(double number) {
    // As a JSON parse reads the digits JSON.stringify writes.
    if (std::trunc(number) == number && std::fabs(number) < 9.2e18) {
        if (number >= 0) return static_cast<std::uint64_t>(number);
        return static_cast<std::int64_t>(number);
    }
    return number;
}

JSCValue* property(JSCValue* object, const char* name) { return jsc_value_object_get_property(object, name); }

}  // namespace

platform::JsonValue jsonFromValue(JSCValue* value) {
    if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) return nullptr;
    if (jsc_value_is_boolean(value)) return static_cast<bool>(jsc_value_to_boolean(value));
    if (jsc_value_is_number(value)) return numberFromDouble(jsc_value_to_double(value));
    if (jsc_value_is_string(value)) {
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        std::string text(data ? data : "", size);
        g_bytes_unref(bytes);
        return platform::JsonValue(std::move(text));
    }
    if (jsc_value_is_array(value)) {
        platform::JsonValue array = platform::JsonValue::array();
        JSCValue* lengthValue = property(value, "length");
        const auto length = static_cast<guint>(jsc_value_to_double(lengthValue));
        g_object_unref(lengthValue);
        for (guint i = 0; i < length; ++i) {
            JSCValue* element = jsc_value_object_get_property_at_index(value, i);
            array.push_back(jsonFromValue(element));
            g_object_unref(element);
        }
        return array;
    }
    if (jsc_value_is_object(value) && !jsc_value_is_function(value)) {
        platform::JsonValue object = platform::JsonValue::object();
        gchar** names = jsc_value_object_enumerate_properties(value);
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

JSCValue* valueFromJson(JSCContext* context, platform::JsonValue&& json) {
    using Type = platform::JsonValue::value_t;
    switch (json.type()) {
        case Type::boolean: return jsc_value_new_boolean(context, json.get<bool>());
        case Type::number_integer: return numberValue(context, static_cast<double>(json.get<std::int64_t>()));
        case Type::number_unsigned: return numberValue(context, static_cast<double>(json.get<std::uint64_t>()));
        case Type::number_float: return numberValue(context, json.get<double>());
        case Type::string: return stringValue(context, std::move(json.get_ref<std::string&>()));
        case Type::array: {
            JSCValue* array = jsc_value_new_array(context, G_TYPE_NONE);
            guint index = 0;
            for (auto& element : json) {
                JSCValue* item = valueFromJson(context, std::move(element));
                jsc_value_object_set_property_at_index(array, index++, item);
                g_object_unref(item);
            }
            return array;
        }
        case Type::object: {
            JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
            for (auto member = json.begin(); member != json.end(); ++member) {
                JSCValue* item = valueFromJson(context, std::move(member.value()));
                jsc_value_object_set_property(object, member.key().c_str(), item);
                g_object_unref(item);
            }
            return object;
        }
        default: return jsc_value_new_null(context);
    }
}

}  // namespace linuxhost
