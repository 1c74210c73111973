// The scripts native code sends, run in a real JavaScript engine.
#include <gtest/gtest.h>

#include "call_service/action_dispatcher.h"
#include "linux_host/jsc/jsc_web_view.h"
#include "tests/fakes/fake_clock_queues.h"

namespace {

using call_service::ActionDispatcher;

// FakeClockQueues runs the main queue only when the test asks, and console lines from the view are
// collected in order. `queues` is declared before `view` because the view is built from its main
// queue.
class JscActionScriptTest : public testing::Test {
protected:
    void installHandler() {
        // The handler records each action and data pair and returns the string 'ignored'. The
        // expected script result is true, so that result does not come from the handler's return
        // value.
        view.evaluateToJson(
            "window.received = [];"
            "window.handleNotificationAction = function (action, data) { window.received.push([action, data]); return 'ignored'; };");
    }

    // Evaluates with a completion and gives what the completion received.
    std::pair<std::optional<platform::JsonValue>, std::optional<platform::Error>> evaluate(const std::string& script) {
        std::pair<std::optional<platform::JsonValue>, std::optional<platform::Error>> outcome;
        bool completed = false;
        // The completion captures `outcome` and `completed` by reference, so it must run before
        // evaluate returns. runUntilIdle below is what runs it.
        view.evaluateJavaScript(script, [&](std::optional<platform::JsonValue> result, std::optional<platform::Error> error) {
            outcome = {std::move(result), std::move(error)};
            completed = true;
        });
        EXPECT_FALSE(completed);  // completions come later, on the main queue
        queues->runUntilIdle();
        EXPECT_TRUE(completed);
        return outcome;
    }

    std::shared_ptr<test_support::FakeClockQueues> queues = test_support::FakeClockQueues::make();
    std::vector<std::string> console;
    linux_host::JscWebView view{queues->mainQueue(), [this](const std::string& line) { console.push_back(line); }};
};

TEST_F(JscActionScriptTest, HandlerReceivesTheDataExactlyAndTheScriptIsTrue) {
    installHandler();
    const std::vector<std::optional<std::string>> cases = {
        std::nullopt,
        "12#",
        "it's \"quoted\"",
        "back\\slash, \\' and \\\\'",
        "line\nfeed\r\nand return\r",
        "separators \xE2\x80\xA8 here \xE2\x80\xA9 there",
        "outside the BMP \xF0\x9F\x93\x9E\xF0\x9F\x8E\xB5",
        "",
        "</script><script>alert(1)</script>",
        "'); window.hacked = true; ('",
    };
    platform::JsonValue expected = platform::JsonValue::array();
    for (const auto& data : cases) {
        const auto [result, error] = evaluate(ActionDispatcher::actionScript("PLAY_DTMF", data));
        EXPECT_FALSE(error) << (data ? *data : "null") << ": " << (error ? error->localizedDescription : "");
        EXPECT_EQ(result, platform::JsonValue(true)) << (data ? *data : "null");
        // Null data is expected as JSON null, not as an empty string.
        expected.push_back({"PLAY_DTMF", data ? platform::JsonValue(*data) : platform::JsonValue(nullptr)});
    }
    EXPECT_EQ(platform::JsonValue::parse(view.evaluateToJson("window.received")), expected);
    // Staying undefined shows the quote-closing case did not run its statement.
    EXPECT_EQ(view.evaluateToJson("window.hacked"), "undefined");
}

TEST_F(JscActionScriptTest, WithoutAHandlerTheScriptIsFalse) {
    // No handler at all, and a handler that is not a function, both make the script yield false.
    EXPECT_EQ(evaluate(ActionDispatcher::actionScript("HANGUP", std::nullopt)).first, platform::JsonValue(false));
    view.evaluateToJson("window.handleNotificationAction = 'not a function';");
    EXPECT_EQ(evaluate(ActionDispatcher::actionScript("HANGUP", std::nullopt)).first, platform::JsonValue(false));
}

TEST_F(JscActionScriptTest, AThrowingHandlerGivesAnErrorAndNoValue) {
    view.evaluateToJson("window.handleNotificationAction = function () { throw new Error('boom'); };");
    // A throwing handler gives an error and no value, and the error text keeps the thrown message.
    const auto [result, error] = evaluate(ActionDispatcher::actionScript("ANSWER_CALL", std::nullopt));
    EXPECT_FALSE(result);
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription.find("boom"), std::string::npos);
}

TEST_F(JscActionScriptTest, FlagScriptsSetTheFlagAndSaySo) {
    // An empty completion is passed. Each flag script sets window.callKitAudioSessionActive and
    // logs one console line, checked together afterwards.
    view.evaluateJavaScript(ActionDispatcher::flagScript(true), {});
    EXPECT_EQ(view.evaluateToJson("window.callKitAudioSessionActive"), "true");
    view.evaluateJavaScript(ActionDispatcher::flagScript(false), {});
    EXPECT_EQ(view.evaluateToJson("window.callKitAudioSessionActive"), "false");
    EXPECT_EQ(console, (std::vector<std::string>{"callKitAudioSessionActive set to true",
                                                 "callKitAudioSessionActive set to false"}));
}

}  // namespace
