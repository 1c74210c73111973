/*
 * Parses the text of a page's call, [service, method, options], through a SAX builder that counts
 * values, array slots, object members and nesting as they arrive and stops the parse at the first
 * limit passed, so oversized options are never built whole. readCallText then tells a call over a
 * limit, returned as a RefusedCall with that limit's message, from a body that is not a
 * well-formed call, returned as a DroppedMessage; only a three-item array of two short strings and
 * options becomes a DecodedCall.
 */
#include "linux_host/page_channel/call_text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "linux_host/page_channel/call_limits.h"

namespace linux_host {
namespace {

using calllimits::Excess;
using Json = platform::JsonValue;

// nlohmann's own value builder, stopped as soon as the options pass a limit.
// The envelope [service, method, options] is level 0 and the options the
// first level, as the page counts them.
class BoundedBuilder {
public:
    // The builder is made with exceptions off, so a malformed body makes sax_parse return false
    // instead of throwing.
    explicit BoundedBuilder(Json& root) : builder(root, false) {}

    // Set only by refuse, to the first limit passed; read once the parse has stopped.
    std::optional<Excess> excess;

    bool null() { return value() && builder.null(); }
    bool boolean(bool v) { return value() && builder.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return value() && builder.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return value() && builder.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) { return value() && builder.number_float(v, s); }
    bool string(Json::string_t& v) { return value() && builder.string(v); }
    bool binary(Json::binary_t& v) { return value() && builder.binary(v); }
    // The parser's size hint is passed on as unknown; the limits are counted by value() instead.
    bool start_object(std::size_t) { return open(false) && builder.start_object(static_cast<std::size_t>(-1)); }
    // Keys are not counted themselves; the value that follows each one is.
    bool key(Json::string_t& v) { return builder.key(v); }
    bool end_object() { return close() && builder.end_object(); }
    bool start_array(std::size_t) { return open(true) && builder.start_array(static_cast<std::size_t>(-1)); }
    bool end_array() { return close() && builder.end_array(); }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
        return builder.parse_error(position, token, error);
    }

private:
    struct Open {
        bool array;
        std::size_t items = 0;
    };

    bool refuse(Excess why) {
        excess = why;
        return false;
    }

    // One more value inside the innermost open container. The envelope's
    // own items are not counted: a call's service and method are strings.
    bool value() {
        // Size 0 is the envelope itself and size 1 one of its items, such as the service string.
        if (open_.size() <= 1) return true;
        auto& parent = open_.back();
        ++parent.items;
        if (parent.array && parent.items > calllimits::maxArrayLength) return refuse(Excess::arrayLength);
        if (!parent.array && parent.items > calllimits::maxKeys) return refuse(Excess::keys);
        // `values` runs across the whole call, not per container.
        if (++values > calllimits::maxValues) return refuse(Excess::values);
        return true;
    }

    bool open(bool array) {
        // A container is first one value inside its parent, then opens a level of its own.
        if (!value()) return false;
        // Options that are an array or object count once, as themselves.
        if (open_.size() == 1) ++values;
        // A container opening at level k finds k entries open, so levels 1 to 32 pass and a 33rd
        // nested level is refused.
        if (open_.size() > calllimits::maxDepth) return refuse(Excess::depth);
        open_.push_back({array});
        return true;
    }

    bool close() {
        // No check: the parser only ends a container it started.
        open_.pop_back();
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder;
    std::vector<Open> open_;
    std::size_t values = 0;
};

DroppedMessage dropped(const std::string& why) { return {"⚡️  Ignored a call to the native channel: " + why}; }

bool isName(const Json& value) { return value.is_string() && value.get_ref<const std::string&>().size() <= calllimits::maxNameLength; }

}  // namespace

CallText readCallText(std::string_view text) {
    Json envelope;
    BoundedBuilder builder(envelope);
    // The final true makes text after the envelope a parse error.
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
    // Checked before `parsed`, because a refusal also stops the parse and makes it return false.
    if (builder.excess) return RefusedCall{calllimits::refusal(*builder.excess)};
    if (!parsed) return dropped("its body is not JSON text");
    if (!envelope.is_array() || envelope.size() != 3) return dropped("its body is not [service, method, options]");
    // A name over maxNameLength bytes is dropped without being echoed.
    if (!isName(envelope[0]) || !isName(envelope[1])) return dropped("it does not name a service and a method");
    DecodedCall call;
    // The strings and options are moved out of the envelope rather than copied.
    call.service = std::move(envelope[0].get_ref<std::string&>());
    call.method = std::move(envelope[1].get_ref<std::string&>());
    call.options = std::move(envelope[2]);
    return call;
}

}  // namespace linux_host
