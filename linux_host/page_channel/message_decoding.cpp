/*
 * Turns a script message from the page into a decoded call, a console line, a refusal or a dropped
 * message. Arrays are read as calls and other objects as console lines, and each must carry the
 * message key. A call whose quick checks pass is read with JavaScriptCore's own conversions;
 * otherwise each part is checked before it is read. The options and long strings share one
 * CallValueReader, so their values count together against the call limits. A long string named by
 * an upload number takes its text from ChannelUploads.
 */
#include "linux_host/page_channel/message_decoding.h"

#include <cmath>
#include <utility>
#include <vector>

#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/page_channel/call_limits.h"
#include "linux_host/page_channel/jsc_json.h"
#include "linux_host/page_channel/message_key.h"

namespace linux_host {
namespace {

DroppedMessage dropped(const std::string& why) { return {"⚡️  Ignored a message to the native channel: " + why}; }

// Whether `value` is the string `ascii`, without converting a long one.
bool isAscii(JSCValue* value, std::string_view ascii) {
    return jsc_value_is_string(value) && lengthOf(value) == ascii.size() && wholeUtf8(value) == ascii;
}

bool isKey(JSCValue* value, std::string_view key) {
    // Strings whose UTF-16 length differs from the key's are rejected before any conversion, so
    // only strings of the key's length reach isMessageKey.
    return jsc_value_is_string(value) && lengthOf(value) == key.size() && isMessageKey(wholeUtf8(value), key);
}

bool isName(JSCValue* value) { return jsc_value_is_string(value) && lengthOf(value) <= calllimits::maxNameLength; }

// The call's number as the page sent it: a whole number that JavaScript counts exactly.
std::optional<std::uint64_t> callNumber(JSCValue* value) {
    if (!jsc_value_is_number(value)) return std::nullopt;
    const double number = jsc_value_to_double(value);
    // The negated test also rejects NaN. 9007199254740991 is 2^53 − 1, the largest safe integer,
    // so 0, 1.5 and 2^53 all give nothing.
    if (!(number >= 1 && number <= 9007199254740991.0) || std::trunc(number) != number) return std::nullopt;
    return static_cast<std::uint64_t>(number);
}

// The elements of an array message, released together.
class Parts {
public:
    // Each element is fetched once and held until the Parts goes away, so repeated indexing reuses
    // one reference.
    Parts(JSCValue* message, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            parts.push_back(
                GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(message, static_cast<guint>(i))));
        }
    }

    JSCValue* operator[](std::size_t index) const { return parts[index].get(); }

private:
    std::vector<GObjectPtr<JSCValue>> parts;
};

// The number in {upload: number}, the way a long string names its upload.
std::optional<std::uint64_t> uploadNumber(JSCValue* value) {
    if (!jsc_value_is_object(value) || jsc_value_is_array(value)) return std::nullopt;
    const ObjectMembers members(value);
    // Exactly one member, named upload, is accepted. {upload: 3} gives 3, while {upload: 3, x: 1}
    // or {upload: "3"} gives nothing, and the value is then read as pieces.
    if (members.size() != 1 || members.name(0) != "upload") return std::nullopt;
    return callNumber(members.value(0).get());
}

// Puts the long strings, {name: [piece, ...] or {upload: number}}, into `options`.
std::optional<DecodedMessage> addLongStrings(JSCValue* longStrings, CallValueReader& reader, ChannelUploads& uploads,
                                             platform::JsonValue& options) {
    const auto malformed = dropped("its long strings are neither arrays of strings nor uploads");
    // Options that are not an object cannot take named strings, so the whole call is dropped.
    if (!options.is_object() || !jsc_value_is_object(longStrings) || jsc_value_is_array(longStrings)) return malformed;
    const ObjectMembers members(longStrings);
    // The long strings' own member count is checked against the key limit before any of them is
    // read.
    if (!reader.checkKeys(members.size())) return RefusedCall{calllimits::refusal(*reader.excess())};
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto value = members.value(i);
        const auto upload = uploadNumber(value.get());
        // A value that is not a valid upload reference goes to joinedPieces, which gives nothing
        // for anything but an array of strings; such a call is then dropped as malformed.
        auto text = upload ? std::nullopt : reader.joinedPieces(value.get());
        if (upload) {
            if (!reader.countValues(1)) return RefusedCall{calllimits::refusal(*reader.excess())};
            text = uploads.claim(*upload);
            // The channel's page side names only uploads that were taken; the
            // call is answered all the same.
            if (!text) return RefusedCall{calllimits::unknownUploadRefusal};
        }
        // A limit passed inside joinedPieces also leaves text empty, so the refusal is checked
        // before the malformed case.
        if (reader.excess()) return RefusedCall{calllimits::refusal(*reader.excess())};
        if (!text) return malformed;
        // A long string replaces any option of the same name.
        options[members.name(i)] = std::move(*text);
    }
    return std::nullopt;
}

// [key, service, method, options, number] or
// [key, service, method, options, {name: [piece, ...] or {upload: number}}, number]
DecodedMessage decodeCall(JSCValue* message, std::string_view key, ChannelUploads& uploads) {
    // Most calls are checked in one go and then read with JavaScriptCore's
    // own conversions; anything else is checked part by part.
    const std::size_t quickLength = quickCallLength(message, key.size());
    const std::size_t length = quickLength ? quickLength : lengthOf(message);
    // An empty array holds no key and is dropped with the same reason as a keyless message.
    if (length == 0) return dropped("it did not come from the application's top document");
    const Parts first(message, 1);
    // On the quick path the checks have found the key well-formed, so the cheaper conversion is
    // exact.
    const bool keyed = quickLength ? isMessageKey(convertedUtf8(first[0]), key) : isKey(first[0], key);
    if (!keyed) return dropped("it did not come from the application's top document");
    // The key is checked first, so a message without it gets the same reason whatever its length.
    if (length != 5 && length != 6) {
        return dropped("a call has 5 or 6 parts, this one " + std::to_string(length));
    }
    const bool withLongStrings = length == 6;
    const Parts parts(message, length);
    // The quick checks have already covered the names.
    if (!quickLength && (!isName(parts[1]) || !isName(parts[2]))) {
        return dropped("a call's service and method are strings of at most " +
                       std::to_string(calllimits::maxNameLength) + " characters");
    }
    DecodedCall call;
    CallValueReader reader(quickLength != 0);
    // Undefined options become an empty object but still count as one value, just as a read would
    // have counted them.
    if (jsc_value_is_undefined(parts[3])) {
        call.options = platform::JsonValue::object();
        reader.countValues(1);
    } else if (auto options = reader.json(parts[3])) {
        call.options = std::move(*options);
    } else {
        return RefusedCall{calllimits::refusal(*reader.excess())};
    }
    if (withLongStrings) {
        if (auto failure = addLongStrings(parts[4], reader, uploads, call.options)) return std::move(*failure);
    }
    // Service and method are converted only after the options and long strings pass, so a refused
    // or dropped call never converts them.
    call.service = quickLength ? convertedUtf8(parts[1]) : wholeUtf8(parts[1]);
    call.method = quickLength ? convertedUtf8(parts[2]) : wholeUtf8(parts[2]);
    // The number is left empty when the last part is not a whole number from 1 to 2^53 − 1; the
    // call is still returned.
    call.number = callNumber(parts[length - 1]);
    return call;
}

// {kind: 'console', key, level, line}
DecodedMessage decodeConsoleLine(JSCValue* message, std::string_view key) {
    const auto property = [message](const char* name) {
        return GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, name));
    };
    // The key is checked before kind, so a keyless object is dropped as foreign even when it
    // claims to be a console line.
    if (!isKey(property("key").get(), key)) return dropped("it did not come from the application's top document");
    if (!isAscii(property("kind").get(), "console")) return dropped("it is neither a call nor a console line");
    const auto line = property("line");
    if (!jsc_value_is_string(line.get())) return dropped("a console line's text is a string");
    // The level starts as the first known one and changes only on an exact match, so a missing or
    // unknown level gives consoleLevels[0].
    DecodedConsoleLine decoded{consoleLevels[0], wholeUtf8(line.get())};
    const auto level = property("level");
    for (const char* known : consoleLevels) {
        if (isAscii(level.get(), known)) decoded.level = known;
    }
    return decoded;
}

}  // namespace

DecodedMessage decodeMessage(JSCValue* message, std::string_view key, ChannelUploads& uploads) {
    // Arrays are tested first because an array is also an object.
    if (jsc_value_is_array(message)) return decodeCall(message, key, uploads);
    if (jsc_value_is_object(message)) return decodeConsoleLine(message, key);
    return dropped("it is neither a call nor a console line");
}

}  // namespace linux_host
