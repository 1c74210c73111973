// Every script native code builds around text, evaluated in JavaScriptCore,
// gives back exactly that text: the action script's data, single-quoted and
// JSON literals, the replies, and answers handed over as settling and piece
// scripts. The text is made as a page would make it, of UTF-16 units (lone
// surrogate halves, NULs, line and paragraph separators, quotes, backslashes
// and "</script>" among them), and reaches native code as the bridge reads
// it; what comes back must be that text made well-formed.
//
// Input: a first byte choosing the text's kind (any units, or printable
// ASCII, which answers may carry as pieces), two bytes for the answer's
// thresholds, then the text.
#include <jsc/jsc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "call_service/action_dispatcher.h"
#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/page_channel/answer_script.h"
#include "linux_host/page_channel/channel_scripts.h"
#include "linux_host/page_channel/jsc_json.h"
#include "platform/json.h"
#include "platform/script_literal.h"
#include "tests/fuzzing/fuzz_check.h"

namespace {

using linux_host::GObjectPtr;
using platform::JsonValue;

constexpr std::uint64_t callNumber = 7;

// One engine for the whole run, with a handler for actions and a stand-in
// for the page side's piece and settle that keeps what they are given.
struct Engine {
    const GObjectPtr<JSCContext> context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
    GObjectPtr<JSCValue> textFromUnits;
    GObjectPtr<JSCValue> same;
    GObjectPtr<JSCValue> settledMember;

    Engine() {
        run(R"JS(
          var window = globalThis;
          window.handleNotificationAction = (action, data) => { window.delivered = [action, data]; };
          window.__nativeChannel = {
            piece(id, text) { this.pieces.push([id, text]); },
            settle(id, answer, member) { this.settled = {id, answer, member}; },
          };
        )JS");
        textFromUnits = run("(units) => { let text = ''; for (const unit of units) text += String.fromCharCode(unit); "
                            "return text; }");
        same = run("(a, b) => a === b");
        // The member `name` of the settled answer, with its pieces joined in
        // when the answer says it has them.
        settledMember = run(R"JS((number, name) => {
          const bridge = window.__nativeChannel;
          const settled = bridge.settled;
          if (!settled || settled.id !== number || settled.answer[0] !== true) return undefined;
          const value = settled.answer[1];
          if (settled.member !== undefined) {
            if (!bridge.pieces.every(([id]) => id === number)) return undefined;
            value[settled.member] = bridge.pieces.map(([, text]) => text).join('');
          }
          return value[name];
        })JS");
    }

    GObjectPtr<JSCValue> run(const std::string& script) {
        auto value = GObjectPtr<JSCValue>::adopt(
            jsc_context_evaluate(context.get(), script.data(), static_cast<gssize>(script.size())));
        if (JSCException* exception = jsc_context_get_exception(context.get())) {
            std::fprintf(stderr, "%s\n", jsc_exception_get_message(exception));
            FUZZ_CHECK(!"a built script threw");
        }
        return value;
    }

    bool equal(JSCValue* a, JSCValue* b) {
        const auto answer = GObjectPtr<JSCValue>::adopt(
            jsc_value_function_call(same.get(), JSC_TYPE_VALUE, a, JSC_TYPE_VALUE, b, G_TYPE_NONE));
        const bool equal = jsc_value_to_boolean(answer.get());
        return equal;
    }

    // Whether `script` evaluates to `expected`.
    bool gives(const std::string& script, JSCValue* expected) {
        const auto value = run(script);
        const bool equal = this->equal(value.get(), expected);
        return equal;
    }

    // Whether the global `name`'s member `index` is `expected`.
    bool globalMemberIs(const char* name, unsigned index, JSCValue* expected) {
        const auto global = GObjectPtr<JSCValue>::adopt(jsc_context_get_value(context.get(), name));
        const auto member = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(global.get(), index));
        const bool equal = this->equal(member.get(), expected);
        return equal;
    }
};

// The text's UTF-16 units: from a table of troublesome ones, or as given.
std::vector<std::uint16_t> anyUnits(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint16_t> table = {
        'a', '0', ' ', 0, '\'', '"', '\\', '/', '<', '>', '\n', '\r', 0x2028, 0x2029, 0xE9, 0xD800, 0xDBFF,
        0xDC00, 0xDFFF, 0xFEFF, 0xFFFD, 0xFFFF, 0x7F, 0x1B, '$', '{', '}', '`'};
    static const std::u16string endOfScript = u"</script>";
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b < 200) {
            units.push_back(table[b % table.size()]);
        } else if (b < 210) {
            units.insert(units.end(), endOfScript.begin(), endOfScript.end());
        } else if (b < 220) {
            units.push_back(0xD83D);
            units.push_back(0xDE00);
        } else if (i + 2 < size) {
            units.push_back(static_cast<std::uint16_t>(data[i + 1] << 8 | data[i + 2]));
            i += 2;
        }
    }
    return units;
}

// Printable ASCII, mostly base64's own letters, now and then a quote or backslash.
std::vector<std::uint16_t> asciiUnits(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < size; ++i) units.push_back(static_cast<std::uint16_t>(0x20 + data[i] % 0x5F));
    return units;
}

void checkAnswerScripts(Engine& engine, const std::string& text, JSCValue* expected, std::size_t threshold,
                        std::size_t pieceLength) {
    engine.run("window.__nativeChannel.pieces = []; window.__nativeChannel.settled = undefined;");
    JsonValue result = {{"before", 1}, {"data", text}, {"other", "x"}};
    const JsonValue unchanged = result;
    auto answer = linux_host::PiecedAnswer::from(callNumber, result, threshold, pieceLength);
    const bool standsAsItIs = std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
    });
    FUZZ_CHECK(answer.has_value() == (standsAsItIs && text.size() >= threshold));
    if (!answer) {
        FUZZ_CHECK(result == unchanged);
        return;
    }
    std::string script;
    for (std::size_t index = 0; index < answer->pieceCount(); ++index) {
        answer->writePieceScript(index, script);
        engine.run(script);
    }
    engine.run(answer->settleScript());
    for (const auto& [name, value] : {std::pair<const char*, JSCValue*>{"data", expected}}) {
        const auto member = GObjectPtr<JSCValue>::adopt(
            jsc_value_function_call(engine.settledMember.get(), G_TYPE_UINT, static_cast<guint>(callNumber),
                                                   G_TYPE_STRING, name, G_TYPE_NONE));
        FUZZ_CHECK(engine.equal(member.get(), value));
    }
    const auto other = GObjectPtr<JSCValue>::adopt(
        jsc_value_function_call(engine.settledMember.get(), G_TYPE_UINT, static_cast<guint>(callNumber),
                                              G_TYPE_STRING, "other", G_TYPE_NONE));
    const auto x = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(engine.context.get(), "x"));
    FUZZ_CHECK(engine.equal(other.get(), x.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Never destroyed: JavaScriptCore cannot be torn down while the process exits.
    static Engine& engine = *new Engine();
    if (size < 3) return 0;
    const bool ascii = data[0] & 1;
    // Over the other member's length, so that only the text may go in pieces.
    const std::size_t threshold = 2 + data[1] % 64;
    const std::size_t pieceLength = 1 + data[2] % 16;
    const auto units = ascii ? asciiUnits(data + 3, size - 3) : anyUnits(data + 3, size - 3);

    const auto unitArray = GObjectPtr<JSCValue>::adopt(
        jsc_value_new_typed_array(engine.context.get(), JSC_TYPED_ARRAY_UINT16, units.size()));
    if (!units.empty()) {
        std::memcpy(jsc_value_typed_array_get_data(unitArray.get(), nullptr), units.data(), units.size() * 2);
    }
    const auto sent = GObjectPtr<JSCValue>::adopt(
        jsc_value_function_call(engine.textFromUnits.get(), JSC_TYPE_VALUE, unitArray.get(), G_TYPE_NONE));
    const auto expected =
        GObjectPtr<JSCValue>::adopt(jsc_value_object_invoke_method(sent.get(), "toWellFormed", G_TYPE_NONE));
    // As the bridge reads the page's text.
    const std::string text = linux_host::wholeUtf8(sent.get());

    using call_service::ActionDispatcher;
    FUZZ_CHECK(engine.gives(platform::scriptLiteral(JsonValue(text)), expected.get()));

    engine.run("window.delivered = undefined;");
    const auto delivered = engine.run(ActionDispatcher::actionScript("ANSWER_CALL", text));
    FUZZ_CHECK(jsc_value_is_boolean(delivered.get()) && jsc_value_to_boolean(delivered.get()));
    const auto action = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(engine.context.get(), "ANSWER_CALL"));
    FUZZ_CHECK(engine.globalMemberIs("delivered", 0, action.get()));
    FUZZ_CHECK(engine.globalMemberIs("delivered", 1, expected.get()));

    // Replies, as the page side parses them.
    const auto reply = engine.run("JSON.parse(" + linux_host::channel_scripts::scriptLiteral(JsonValue(
                                                     linux_host::replyText(true, JsonValue{{"data", text}}))) +
                                 ")[1].data");
    FUZZ_CHECK(engine.equal(reply.get(), expected.get()));
    const auto rejection = engine.run(
        "JSON.parse(" + linux_host::channel_scripts::scriptLiteral(JsonValue(linux_host::replyText(false, JsonValue(text)))) +
        ")[1]");
    FUZZ_CHECK(engine.equal(rejection.get(), expected.get()));

    checkAnswerScripts(engine, text, expected.get(), threshold, pieceLength);
    return 0;
}
