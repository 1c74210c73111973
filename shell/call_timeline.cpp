/*
 * Turns the page's calls and their answers into timeline entries without copying values into them:
 * describeOptions reduces options to each member's type and length, and smallAnswerValues keeps
 * only Booleans and strings of at most smallAnswerBytes. recordCall and recordAnswer hand
 * platform::recordOnTimeline a lambda that builds the fields. The answer's elapsed time is
 * measured when that lambda runs, against the `since` taken when the call arrived.
 */
#include "shell/call_timeline.h"

#include "platform/timeline.h"

namespace shell {
namespace {

// The three numeric kinds all read "number"; any type not listed, null among them, reads "null".
const char* typeName(const platform::JsonValue& value) {
    switch (value.type()) {
        case platform::JsonValue::value_t::string: return "string";
        case platform::JsonValue::value_t::boolean: return "boolean";
        case platform::JsonValue::value_t::number_integer:
        case platform::JsonValue::value_t::number_unsigned:
        case platform::JsonValue::value_t::number_float: return "number";
        case platform::JsonValue::value_t::array: return "array";
        case platform::JsonValue::value_t::object: return "object";
        default: return "null";
    }
}

// The limit is inclusive and in bytes, so a 40-byte string counts as small and a 41-byte one does
// not. Numbers, null, arrays and objects never count.
bool small(const platform::JsonValue& value) {
    return value.is_boolean() || (value.is_string() && value.get_ref<const std::string&>().size() <= smallAnswerBytes);
}

}  // namespace

// A small answer is returned as it is, not wrapped. Any other answer gives an object, which is
// empty when the answer is not an object. Example: {"granted": true, "data": <long string>} gives
// {"granted": true}. A member whose name is longer than smallAnswerBytes is dropped even when its
// value is small.
platform::JsonValue smallAnswerValues(const platform::JsonValue& result) {
    if (small(result)) return result;
    platform::JsonValue values = platform::JsonValue::object();
    if (!result.is_object()) return values;
    for (const auto& [name, value] : result.items()) {
        if (small(value) && name.size() <= smallAnswerBytes) values[name] = value;
    }
    return values;
}

// Example: {"text": "hello", "list": [1, 2], "on": true} becomes {"text": {"type": "string",
// "length": 5}, "list": {"type": "array", "length": 2}, "on": {"type": "boolean"}}. Options that
// are not an object give an empty object.
platform::JsonValue describeOptions(const platform::JsonValue& options) {
    platform::JsonValue shape = platform::JsonValue::object();
    if (!options.is_object()) return shape;
    for (const auto& [name, value] : options.items()) {
        platform::JsonValue member = {{"type", typeName(value)}};
        if (value.is_string()) member["length"] = value.get_ref<const std::string&>().size();
        else if (value.is_array() || value.is_object()) member["length"] = value.size();
        shape[name] = std::move(member);
    }
    return shape;
}

void recordCall(std::uint64_t id, const IncomingCall& call, bool delivered) {
    platform::recordOnTimeline(platform::timelinekind::pageCall, [&] {
        platform::JsonValue fields = {{"id", id},
                                      {"service", call.scriptName},
                                      {"method", call.method},
                                      {"options", describeOptions(call.options)}};
        // The flag appears only when false, so a delivered call carries no such field.
        if (!delivered) fields["delivered"] = false;
        return fields;
    });
}

void recordAnswer(std::uint64_t id, const std::string& service, const std::string& method, const CallAnswer& answer,
                  std::chrono::steady_clock::time_point since) {
    platform::recordOnTimeline(platform::timelinekind::pageAnswer, [&] {
        // Milliseconds as a double, so 1500 microseconds reads 1.5.
        const std::chrono::duration<double, std::milli> taken = std::chrono::steady_clock::now() - since;
        platform::JsonValue fields = {
            {"id", id}, {"service", service}, {"method", method}, {"resolved", answer.resolved}, {"ms", taken.count()}};
        if (!answer.resolved) fields["message"] = answer.message;
        if (answer.resolved) {
            auto values = smallAnswerValues(answer.result);
            // Only an empty object is left out. A small Boolean or string answer is not an object,
            // so it is always kept.
            if (!values.is_object() || !values.empty()) fields["value"] = std::move(values);
        }
        return fields;
    });
}

}  // namespace shell
