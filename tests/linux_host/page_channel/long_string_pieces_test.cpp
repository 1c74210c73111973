// Long string options leave the page in pieces and are joined again in native
// code: whatever the text, the joined string must be exactly its UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/page_channel/channel_scripts.h"
#include "linux_host/page_channel/call_limits.h"
#include "linux_host/page_channel/message_decoding.h"

namespace {

using linux_host::GObjectPtr;

using platform::JsonValue;

class LongStringPiecesTest : public testing::Test {
protected:
    LongStringPiecesTest() {
        // Just enough of a page for the channel's page side: a handler that
        // keeps what it is sent.
        evaluate(R"JS(
          var window = globalThis;
          var crypto = { getRandomValues: (array) => { array.fill(7); return array; } };
          var console = console || {};
          var posted = [];
          window.webkit = { messageHandlers: { )JS" + std::string(linux_host::channel_scripts::messageHandlerName) +
                 R"JS(: { postMessage: (message) => { posted.push(message); return new Promise(() => {}); } } } };
        )JS");
        evaluate(linux_host::channel_scripts::bootstrap(key));
    }

    void evaluate(const std::string& script) {
        const auto value = GObjectPtr<JSCValue>::adopt(
            jsc_context_evaluate(context.get(), script.c_str(), static_cast<gssize>(script.size())));
        JSCException* exception = jsc_context_get_exception(context.get());
        ASSERT_EQ(exception, nullptr) << jsc_exception_get_message(exception);
    }

    // The options of the last call as native code reads them.
    JsonValue optionsOfLastCall() {
        const auto message =
            GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), "posted[posted.length - 1]", -1));
        auto decoded = linux_host::decodeMessage(message.get(), key, uploads);
        const auto* call = std::get_if<linux_host::DecodedCall>(&decoded);
        EXPECT_TRUE(call);
        return call ? call->options : JsonValue();
    }

    // Whether the last call went with its long strings apart.
    bool lastCallInPieces() {
        const auto length =
            GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), "posted[posted.length - 1].length", -1));
        const bool pieces = jsc_value_to_int32(length.get()) == 6;
        return pieces;
    }

    // `script` builds the value of `text` in the page.
    JsonValue sent(const std::string& script) {
        evaluate("var text = " + script + "; window.__nativeChannel.call('CallService', 'saveRecording', "
                 "{filename: 'a.m4a', data: text, mimeType: 'audio/mp4'});");
        return optionsOfLastCall();
    }

    // The UTF-8 of the whole text, lone surrogate halves made U+FFFD.
    std::string convertedWhole(const char* name) {
        const auto value = GObjectPtr<JSCValue>::adopt(
            jsc_context_evaluate(context.get(), (std::string(name) + ".toWellFormed()").c_str(), -1));
        GBytes* bytes = jsc_value_to_string_as_bytes(value.get());
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        std::string text(data ? data : "", size);
        g_bytes_unref(bytes);
        return text;
    }

    const std::string key = "0123456789abcdef0123456789abcdef";
    const GObjectPtr<JSCContext> context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
    linux_host::ChannelUploads uploads;
};

TEST_F(LongStringPiecesTest, EveryTextArrivesWhole) {
    // The texts below are cut to these sizes.
    static_assert(linux_host::calllimits::longStringLength == 4 * 512 * 1024);
    static_assert(linux_host::calllimits::longStringPieceLength == 1048576);
    const std::vector<std::string> scripts = {
        "'QUJD'.repeat(10)",                              // short: sent as it is
        "'QUJD'.repeat(512 * 1024)",                      // exactly the threshold: two pieces
        "'QUJD'.repeat(700000) + 'QQ=='",                 // several pieces and a remainder
        "'é'.repeat(2200000)",                            // two bytes per unit
        "'a' + '😀'.repeat(1100000)",                      // a pair across each piece boundary
        "'😀'.repeat(1100000)",                            // pairs aligned with the boundaries
        "'\\ud800'.repeat(3) + 'x'.repeat(2200000) + '\\udc00'",  // lone halves at either end
        "'x'.repeat(1048575) + '\\ud800' + 'y'.repeat(1048576) + '\\udbff'",  // a lone half ending a piece
        "'x'.repeat(1500000) + '\\udc00\\ud83d' + 'y'.repeat(1500000)",  // halves in reverse order
    };
    for (const auto& script : scripts) {
        const JsonValue options = sent(script);
        EXPECT_EQ(options.value("data", std::string("<missing>")), convertedWhole("text")) << script;
        EXPECT_EQ(options.value("filename", ""), "a.m4a") << script;
        EXPECT_EQ(options.value("mimeType", ""), "audio/mp4") << script;
        EXPECT_EQ(options.size(), 3u) << script;
    }
    // Only the short one went whole.
    EXPECT_FALSE((sent(scripts.front()), lastCallInPieces()));
    EXPECT_TRUE((sent(scripts.back()), lastCallInPieces()));
}

TEST_F(LongStringPiecesTest, TheCallersOptionsAreLeftAsTheyWere) {
    evaluate("var mine = {filename: 'a', data: 'x'.repeat(2200000)};"
             "window.__nativeChannel.call('CallService', 'saveRecording', mine);");
    const auto same = GObjectPtr<JSCValue>::adopt(
        jsc_context_evaluate(context.get(), "typeof mine.data === 'string' && mine.data.length === 2200000", -1));
    EXPECT_TRUE(jsc_value_to_boolean(same.get()));
}

}  // namespace
