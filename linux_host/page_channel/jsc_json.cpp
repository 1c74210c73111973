#include "linux_host/page_channel/jsc_json.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace linux_host {
namespace {

using calllimits::Excess;

platform::JsonValue numberFromDouble(double number) {
    // As a JSON parse reads what JSON.stringify writes: NaN and the
    // infinities as null, whole numbers as integers.
    if (!std::isfinite(number)) return nullptr;
    if (std::trunc(number) == number && std::fabs(number) < 9.2e18) {
        if (number >= 0) return static_cast<std::uint64_t>(number);
        return static_cast<std::int64_t>(number);
    }
    return number;
}

// JavaScriptCore's own conversion: fast, keeps NULs, but ends early at a lone
// surrogate half.
void appendConverted(JSCValue* value, std::string& text) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (data) text.append(data, size);
    g_bytes_unref(bytes);
}

// The UTF-16 units that UTF-8 `text` stands for: one per character, two for
// those of four bytes. Without branches, so the compiler can vectorise it.
std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        units += static_cast<std::size_t>((byte & 0xC0) != 0x80) + static_cast<std::size_t>(byte >= 0xF0);
    }
    return units;
}

// Object.keys or Object.values of `object`, from the context the value lives
// in. A message's values live in a context of this process that no page
// script runs in, so these are the engine's own functions.
GObjectPtr<JSCValue> objectFunction(JSCValue* object, const char* function) {
    const auto constructor =
        GObjectPtr<JSCValue>::adopt(jsc_context_get_value(jsc_value_get_context(object), "Object"));
    return GObjectPtr<JSCValue>::adopt(
        jsc_value_object_invoke_method(constructor.get(), function, JSC_TYPE_VALUE, object, G_TYPE_NONE));
}

// The quick checks (quick_checks.js) called with the call limits: a function
// that takes the Object.prototype of the values' context and gives the two
// checks.
std::string quickChecksSource() {
    using namespace calllimits;
    const platform::JsonValue limits = {{"maxValues", maxValues},
                                        {"maxArrayLength", maxArrayLength},
                                        {"maxKeys", maxKeys},
                                        {"maxDepth", maxDepth},
                                        {"maxNameLength", maxNameLength}};
    return std::string("(") + quickChecksFunction + ")(" + limits.dump() + ")";
}

// The quick checks for the values of one context, made in a context of our
// own in the same virtual machine (values pass between the contexts of one
// machine). Nothing is kept on the values' context: WebKit reads script
// messages in a context it lets go of after a while and then makes afresh,
// and anything of ours held there would keep each one alive for good. Ours
// goes when the values' context does. Main thread only, as the values are.
class QuickChecks {
public:
    // The checks for values of `context`: the ones made last when they are
    // for it, made anew otherwise.
    static QuickChecks& of(JSCContext* context) {
        // Never destroyed: a context may outlive every static.
        static QuickChecks& checks = *new QuickChecks;
        if (checks.watched != context) checks.makeFor(context);
        return checks;
    }

    JSCValue* value() const { return functions[0].get(); }
    JSCValue* call() const { return functions[1].get(); }

private:
    void makeFor(JSCContext* context) {
        forget();
        own = GObjectPtr<JSCContext>::adopt(jsc_context_new_with_virtual_machine(jsc_context_get_virtual_machine(context)));
        static const std::string source = quickChecksSource();
        const auto bind = GObjectPtr<JSCValue>::adopt(
            jsc_context_evaluate(own.get(), source.c_str(), static_cast<gssize>(source.size())));
        // Object.prototype of the values' context: plain objects are made there.
        const auto constructor = GObjectPtr<JSCValue>::adopt(jsc_context_get_value(context, "Object"));
        const auto prototype = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(constructor.get(), "prototype"));
        const auto checks = GObjectPtr<JSCValue>::adopt(
            jsc_value_function_call(bind.get(), JSC_TYPE_VALUE, prototype.get(), G_TYPE_NONE));
        for (guint i = 0; i < 2; ++i) {
            functions[i] = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(checks.get(), i));
        }
        watched = context;
        g_object_weak_ref(G_OBJECT(context), &QuickChecks::contextGone, this);
    }

    static void contextGone(gpointer self, GObject*) {
        auto* checks = static_cast<QuickChecks*>(self);
        checks->watched = nullptr;
        checks->drop();
    }

    void forget() {
        if (watched) g_object_weak_unref(G_OBJECT(watched), &QuickChecks::contextGone, this);
        watched = nullptr;
        drop();
    }

    // The functions first: they belong to our context.
    void drop() {
        for (auto& function : functions) function = {};
        own = {};
    }

    JSCContext* watched = nullptr;  // not held: its finalization drops ours
    GObjectPtr<JSCContext> own;
    GObjectPtr<JSCValue> functions[2];
};

bool readsQuickly(JSCValue* value) {
    const auto answer = GObjectPtr<JSCValue>::adopt(jsc_value_function_call(
        QuickChecks::of(jsc_value_get_context(value)).value(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
    return jsc_value_is_boolean(answer.get()) && jsc_value_to_boolean(answer.get());
}

}  // namespace

std::size_t quickCallLength(JSCValue* message, std::size_t keyLength) {
    const auto answer = GObjectPtr<JSCValue>::adopt(
        jsc_value_function_call(QuickChecks::of(jsc_value_get_context(message)).call(), JSC_TYPE_VALUE, message, G_TYPE_UINT,
                                static_cast<guint>(keyLength), G_TYPE_NONE));
    const double length = jsc_value_is_number(answer.get()) ? jsc_value_to_double(answer.get()) : 0;
    return length == 5 || length == 6 ? static_cast<std::size_t>(length) : 0;
}

std::string convertedUtf8(JSCValue* value) {
    std::string text;
    appendConverted(value, text);
    return text;
}

std::size_t lengthOf(JSCValue* value) {
    const auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
    const double units = jsc_value_to_double(length.get());
    return units > 0 ? static_cast<std::size_t>(units) : 0;
}

void appendWholeUtf8(JSCValue* value, std::string& text) {
    const std::size_t start = text.size();
    appendConverted(value, text);
    if (utf16Length(std::string_view(text).substr(start)) == lengthOf(value)) return;
    // Cut short by a lone surrogate half: convert the well-formed copy instead,
    // which costs a second pass only for such text.
    text.resize(start);
    const auto wellFormed =
        GObjectPtr<JSCValue>::adopt(jsc_value_object_invoke_method(value, "toWellFormed", G_TYPE_NONE));
    if (jsc_value_is_string(wellFormed.get())) appendConverted(wellFormed.get(), text);
}

std::string wholeUtf8(JSCValue* value) {
    std::string text;
    appendWholeUtf8(value, text);
    return text;
}

ObjectMembers::ObjectMembers(JSCValue* object) : names(objectFunction(object, "keys")), object(object) {
    if (jsc_value_is_array(names.get())) count = lengthOf(names.get());
}

std::string ObjectMembers::name(std::size_t index) const {
    const auto name =
        GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(names.get(), static_cast<guint>(index)));
    return wholeUtf8(name.get());
}

GObjectPtr<JSCValue> ObjectMembers::value(std::size_t index) const {
    // Read only once the members are known to be few enough.
    if (!values) values = objectFunction(object, "values");
    return GObjectPtr<JSCValue>::adopt(
        jsc_value_object_get_property_at_index(values.get(), static_cast<guint>(index)));
}

std::nullopt_t CallValueReader::refuse(Excess excess) {
    if (!over) over = excess;
    return std::nullopt;
}

bool CallValueReader::countValues(std::size_t count) {
    if (over) return false;
    values += count;
    if (values > calllimits::maxValues) {
        refuse(Excess::values);
        return false;
    }
    return true;
}

bool CallValueReader::checkKeys(std::size_t count) {
    if (count > calllimits::maxKeys) refuse(Excess::keys);
    return !over;
}

std::optional<platform::JsonValue> CallValueReader::json(JSCValue* value) {
    if (!countValues(1)) return std::nullopt;
    quick = knownQuick || readsQuickly(value);
    return read(value, 1);
}

std::optional<platform::JsonValue> CallValueReader::read(JSCValue* value, std::size_t level) {
    if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) return nullptr;
    if (jsc_value_is_boolean(value)) return static_cast<bool>(jsc_value_to_boolean(value));
    if (jsc_value_is_number(value)) return numberFromDouble(jsc_value_to_double(value));
    if (jsc_value_is_string(value)) {
        std::string text;
        if (quick) appendConverted(value, text);
        else appendWholeUtf8(value, text);
        return platform::JsonValue(std::move(text));
    }
    if (jsc_value_is_array(value)) return readArray(value, level);
    if (jsc_value_is_object(value) && !jsc_value_is_function(value)) return readObject(value, level);
    return nullptr;
}

std::optional<platform::JsonValue> CallValueReader::readArray(JSCValue* array, std::size_t level) {
    if (level > calllimits::maxDepth) return refuse(Excess::depth);
    const std::size_t length = lengthOf(array);
    if (length > calllimits::maxArrayLength) return refuse(Excess::arrayLength);
    if (!countValues(length)) return std::nullopt;
    platform::JsonValue result = platform::JsonValue::array();
    for (std::size_t i = 0; i < length; ++i) {
        const auto element =
            GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(array, static_cast<guint>(i)));
        auto item = read(element.get(), level + 1);
        if (!item) return std::nullopt;
        result.push_back(std::move(*item));
    }
    return result;
}

std::optional<platform::JsonValue> CallValueReader::readObject(JSCValue* object, std::size_t level) {
    if (level > calllimits::maxDepth) return refuse(Excess::depth);
    if (quick) return readPlainObject(object, level);
    // A typed array's members are its elements: count them before listing them.
    if (jsc_value_is_typed_array(object) && !checkKeys(jsc_value_typed_array_get_length(object))) return std::nullopt;
    // JSON reads a String object as its text, not as one member per character.
    if (jsc_value_object_is_instance_of(object, "String")) return platform::JsonValue(wholeUtf8(object));
    const ObjectMembers members(object);
    if (!checkKeys(members.size()) || !countValues(members.size())) return std::nullopt;
    platform::JsonValue result = platform::JsonValue::object();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto member = members.value(i);
        if (jsc_value_is_undefined(member.get())) continue;
        auto item = read(member.get(), level + 1);
        if (!item) return std::nullopt;
        result[members.name(i)] = std::move(*item);
    }
    return result;
}

std::optional<platform::JsonValue> CallValueReader::readPlainObject(JSCValue* object, std::size_t level) {
    gchar** names = jsc_value_object_enumerate_properties(object);
    std::size_t count = 0;
    while (names && names[count]) ++count;
    std::optional<platform::JsonValue> result;
    if (checkKeys(count) && countValues(count)) {
        result = platform::JsonValue::object();
        for (std::size_t i = 0; i < count && result; ++i) {
            const auto member = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, names[i]));
            if (!jsc_value_is_undefined(member.get())) {
                if (auto item = read(member.get(), level + 1)) (*result)[names[i]] = std::move(*item);
                else result.reset();
            }
        }
    }
    g_strfreev(names);
    return result;
}

std::optional<std::string> CallValueReader::joinedPieces(JSCValue* pieces) {
    if (!jsc_value_is_array(pieces)) return std::nullopt;
    const std::size_t count = lengthOf(pieces);
    if (count > calllimits::maxArrayLength) return refuse(Excess::arrayLength);
    if (!countValues(1)) return std::nullopt;
    std::vector<GObjectPtr<JSCValue>> items;
    items.reserve(count);
    bool allStrings = true;
    std::size_t units = 0;
    for (std::size_t i = 0; i < count; ++i) {
        items.push_back(
            GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(pieces, static_cast<guint>(i))));
        if (!jsc_value_is_string(items.back().get())) {
            allStrings = false;
            break;
        }
        units += lengthOf(items.back().get());
    }
    std::optional<std::string> text;
    if (allStrings) {
        text.emplace();
        // Exact for ASCII text; UTF-8 never takes fewer bytes than UTF-16 units.
        text->reserve(units);
        for (const auto& item : items) appendWholeUtf8(item.get(), *text);
    }
    return text;
}

}  // namespace linux_host
