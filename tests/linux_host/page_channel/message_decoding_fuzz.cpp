// The bridge's message decoding against a plain reference written in
// JavaScript: whatever a page holding the key posts, native code reads the
// call the reference reads, or turns it away for the reference's reason, and
// the typed getters then see what the page sent. The message is built from
// the input in the same engine (message_fuzz_scripts.h).
#include <jsc/jsc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <variant>

#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/page_channel/channel_uploads.h"
#include "linux_host/page_channel/jsc_json.h"
#include "linux_host/page_channel/message_decoding.h"
#include "platform/web_bridge.h"
#include "tests/fuzzing/fuzz_check.h"
#include "tests/linux_host/page_channel/message_fuzz_scripts.h"

namespace {

using namespace linux_host;
using platform::JsonValue;

// The same key is given to the script that builds messages and to decodeMessage, so a message the
// script marks as keyed passes the native key check.
const std::string key = "0123456789abcdef0123456789abcdef";
// Kept natively under upload number 1, and handed to the reference as {1: text}, so both sides see
// the same waiting upload.
const std::string uploadedText = "uploaded ahead";

// One engine for the whole run: a fresh one per input would cost more than the input.
struct Engine {
    // A single context holds both functions and every message built from input; each message and
    // the reference's answer live in it.
    const GObjectPtr<JSCContext> context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
    GObjectPtr<JSCValue> build;
    GObjectPtr<JSCValue> reference;

    // The source must evaluate to a pair: index 0 turns input bytes into a message, index 1 reads
    // a message the way the bridge should. A thrown exception ends the run here.
    Engine() {
        const std::string source = test_support::messageFuzzSource(key);
        const auto pair = GObjectPtr<JSCValue>::adopt(
            jsc_context_evaluate(context.get(), source.c_str(), static_cast<gssize>(source.size())));
        FUZZ_CHECK(jsc_context_get_exception(context.get()) == nullptr);
        build = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(pair.get(), 0));
        reference = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(pair.get(), 1));
    }

    // The input is copied into a fresh Uint8Array of its own length; the copy is skipped at size
    // zero, so an empty input still reaches build as an empty array.
    GObjectPtr<JSCValue> message(const std::uint8_t* data, std::size_t size) {
        const auto bytes =
            GObjectPtr<JSCValue>::adopt(jsc_value_new_typed_array(context.get(), JSC_TYPED_ARRAY_UINT8, size));
        if (size) std::memcpy(jsc_value_typed_array_get_data(bytes.get(), nullptr), data, size);
        auto message =
            GObjectPtr<JSCValue>::adopt(jsc_value_function_call(build.get(), JSC_TYPE_VALUE, bytes.get(),
                                                                G_TYPE_NONE));
        FUZZ_CHECK(jsc_context_get_exception(context.get()) == nullptr);
        return message;
    }

    // The reference is given the message and the waiting uploads, and must return a string. That
    // text is parsed as JSON whose "kind" field selects which decoded variant the caller expects.
    JsonValue expected(JSCValue* message) {
        const std::string uploads = "({1: " + JsonValue(uploadedText).dump() + "})";
        const auto waiting = GObjectPtr<JSCValue>::adopt(
            jsc_context_evaluate(context.get(), uploads.c_str(), static_cast<gssize>(uploads.size())));
        const auto text = GObjectPtr<JSCValue>::adopt(
            jsc_value_function_call(reference.get(), JSC_TYPE_VALUE, message, JSC_TYPE_VALUE, waiting.get(),
                G_TYPE_NONE));
        FUZZ_CHECK(jsc_context_get_exception(context.get()) == nullptr);
        FUZZ_CHECK(jsc_value_is_string(text.get()));
        JsonValue result = JsonValue::parse(convertedUtf8(text.get()));
        return result;
    }
};

// The typed getters over decoded options, as a service reads them.
class DecodedServiceCall : public platform::ServiceCall {
public:
    // Only a reference to the options is held, so the options must outlive this object; resolve
    // and reject do nothing because only the getters are checked.
    explicit DecodedServiceCall(const JsonValue& options) : all(options) {}
    const JsonValue& options() const override { return all; }
    void resolve(platform::ResultObject) override {}
    void reject(const std::string&) override {}

private:
    const JsonValue& all;
};

// A null "number" in the reference means the call must carry none. For object options, getString
// must succeed exactly for string members and getBool exactly for boolean ones, each with the same
// value.
void checkCall(const DecodedCall& call, const JsonValue& expected) {
    FUZZ_CHECK(call.service == expected["service"].get<std::string>());
    FUZZ_CHECK(call.method == expected["method"].get<std::string>());
    FUZZ_CHECK(call.options == expected["options"]);
    const JsonValue& number = expected["number"];
    FUZZ_CHECK(number.is_null() ? !call.number : call.number == number.get<std::uint64_t>());
    if (!expected["options"].is_object()) return;
    const DecodedServiceCall serviceCall(call.options);
    for (const auto& [name, value] : expected["options"].items()) {
        const auto text = serviceCall.getString(name);
        FUZZ_CHECK(text.has_value() == value.is_string());
        if (text) FUZZ_CHECK(*text == value.get<std::string>());
        const auto flag = serviceCall.getBool(name);
        FUZZ_CHECK(flag.has_value() == value.is_boolean());
        if (flag) FUZZ_CHECK(*flag == value.get<bool>());
    }
}

}  // namespace

// A new ChannelUploads per input keeps one input's claim of upload 1 from reaching the next. An
// empty result from admit means upload 1 was admitted, as in the uploads tests.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Never destroyed: JavaScriptCore cannot be torn down while the process exits.
    static Engine& engine = *new Engine();
    const auto message = engine.message(data, size);
    ChannelUploads uploads;
    FUZZ_CHECK(!uploads.admit(1, uploadedText.size()));
    uploads.keep(1, uploadedText);
    const DecodedMessage decoded = decodeMessage(message.get(), key, uploads);
    const JsonValue expected = engine.expected(message.get());

    // "call", "console" and "refused" each map to their own variant; any other kind must decode as
    // a DroppedMessage carrying the reference's line.
    const std::string kind = expected["kind"];
    if (kind == "call") {
        const auto* call = std::get_if<DecodedCall>(&decoded);
        FUZZ_CHECK(call);
        checkCall(*call, expected);
    } else if (kind == "console") {
        const auto* line = std::get_if<DecodedConsoleLine>(&decoded);
        FUZZ_CHECK(line && line->line == expected["line"].get<std::string>() &&
                   line->level == expected["level"].get<std::string>());
    } else if (kind == "refused") {
        const auto* refused = std::get_if<RefusedCall>(&decoded);
        FUZZ_CHECK(refused && refused->message == expected["message"].get<std::string>());
    } else {
        const auto* dropped = std::get_if<DroppedMessage>(&decoded);
        FUZZ_CHECK(dropped && dropped->line == expected["line"].get<std::string>());
    }
    return 0;
}
