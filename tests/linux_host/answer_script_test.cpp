// Large answers reach the page as a script built inside the answer's own
// string; the page must read exactly what the reply would have carried.
#include "linux_host/webkit/answer_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using platform::JsonValue;

// A string shorter than this can never be carried by a script; the case with threshold minus one,
// 63 characters, is left untouched.
constexpr std::size_t threshold = 64;

std::string base64Like(std::size_t size) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // The characters come from the base64 alphabet without repeating in a short cycle: i=0 gives
    // A, i=1 gives index 7, H, and i=64 gives (448+1)%64=1, B, so each block of 64 starts one
    // letter later.
    for (std::size_t i = 0; i < size; ++i) text.push_back(alphabet[(i * 7 + i / 64) % 64]);
    return text;
}

// The answer as the page's settle function receives it: the script must be
// exactly a call of that function with the call's number and the answer.
JsonValue settledWith(const std::string& script, std::uint64_t id) {
    const std::string head = "window.__nativeBridge&&window.__nativeBridge.settle(" + std::to_string(id) + ",";
    EXPECT_EQ(script.substr(0, head.size()), head);
    EXPECT_EQ(script.substr(script.size() - 2), ");");
    // What lies between the head and the closing ");" must parse as the two-element array [true,
    // answer].
    return JsonValue::parse(script.substr(head.size(), script.size() - head.size() - 2));
}

TEST(AnswerScript, CarriesTheWholeAnswerInTheReplysOrder) {
    struct Case {
        const char* name;
        JsonValue result;
    };
    const std::vector<Case> cases = {
        {"the large string alone", {{"url", "data:audio/mp4;base64," + base64Like(300)}}},
        {"members before and after it",
         {{"success", true}, {"url", base64Like(200)}, {"zeta", {{"n", 1.5}, {"list", {1, "two", nullptr}}}}}},
        {"other members needing escapes",
         {{"a", "quote \" backslash \\ newline \n é 😀"}, {"b", base64Like(100)}, {"c", -7}}},
        {"two large strings, the larger carries", {{"first", base64Like(100)}, {"second", base64Like(500)}}},
        {"one that cannot stand as it is beside one that can",
         {{"bad", base64Like(400) + "\""}, {"good", base64Like(100)}}},
    };
    // Each case gets its own id, so a script that carried the wrong id fails its head check.
    std::uint64_t id = 1;
    for (const auto& c : cases) {
        JsonValue result = c.result;
        const auto script = linuxhost::answerScript(id, result, threshold);
        ASSERT_TRUE(script) << c.name;
        EXPECT_EQ(settledWith(*script, id), (JsonValue{true, c.result})) << c.name;
        // Members in the order the reply gives them.
        EXPECT_EQ(settledWith(*script, id)[1].dump(), c.result.dump()) << c.name;
        // Building a script moves the answer out of the caller's value and leaves null behind.
        EXPECT_TRUE(result.is_null()) << c.name << ": the answer is consumed";
        ++id;
    }
}

TEST(AnswerScript, BuildsInPlaceWhenTheStringHasRoomAndCopiesOtherwise) {
    // Even with no spare room, reserve may give a larger capacity, so only the case with 4096
    // spare bytes checks that the buffer was reused.
    for (const std::size_t spare : {std::size_t{0}, std::size_t{4096}}) {
        std::string url = base64Like(10000);
        url.reserve(url.size() + spare);
        const char* buffer = url.data();
        JsonValue result = {{"success", true}};
        // Moving a string this long into the value hands over its buffer, which is what the
        // pointer check relies on.
        result["url"] = std::move(url);
        // The id is the largest integer a JavaScript number holds exactly, so the script's head is
        // checked with the longest exact id.
        const auto script = linuxhost::answerScript(9007199254740991, result, threshold);
        ASSERT_TRUE(script);
        if (spare > 0) {
            EXPECT_EQ(script->data(), buffer) << "no copy of the string's text";
        }
        EXPECT_EQ(settledWith(*script, 9007199254740991),
                  (JsonValue{true, {{"success", true}, {"url", base64Like(10000)}}}));
    }
}

TEST(AnswerScript, LeavesAnswersTheReplyCarriesUntouched) {
    struct Case {
        const char* name;
        JsonValue result;
    };
    const std::vector<Case> cases = {
        {"no string reaches the threshold", {{"success", true}, {"url", base64Like(threshold - 1)}}},
        {"quote", {{"url", base64Like(100) + "\""}}},
        {"backslash", {{"url", std::string("\\").append(base64Like(100))}}},
        {"line break", {{"url", base64Like(50) + "\n" + base64Like(50)}}},
        {"line separator U+2028", {{"url", base64Like(50) + "\u2028" + base64Like(50)}}},
        {"non-ASCII", {{"url", base64Like(100) + "é"}}},
        {"invalid UTF-8", {{"url", base64Like(100) + "\xff"}}},
        {"large string only inside an array", {{"list", {base64Like(200)}}}},
        {"not an object", JsonValue(base64Like(200))},
        {"empty object", JsonValue::object()},
    };
    for (const auto& c : cases) {
        JsonValue result = c.result;
        EXPECT_FALSE(linuxhost::answerScript(1, result, threshold)) << c.name;
        // When no script is built, the answer must stay as it was, for the plain reply to carry.
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST(ReplyText, IsTheJsonTextOfTheAnswerEvenWhereJsonCannotHoldAValue) {
    struct Case {
        const char* name;
        bool resolved;
        JsonValue payload;
        std::string expected;
    };
    // The reply is the two-element array [resolved, payload]. Object members come out in key
    // order: n comes before success. Invalid bytes come out as the three UTF-8 bytes of U+FFFD.
    const std::vector<Case> cases = {
        {"resolution", true, {{"success", true}, {"n", -3}}, R"([true,{"n":-3,"success":true}])"},
        {"rejection", false, "No active call", R"([false,"No active call"])"},
        {"escapes", true, "quote \" backslash \\ line\n", R"([true,"quote \" backslash \\ line\n"])"},
        {"invalid UTF-8 becomes U+FFFD", false, std::string("ok \xff end"), "[false,\"ok \xEF\xBF\xBD end\"]"},
        {"numbers that are not finite become null", true, {{"nan", std::nan("")}, {"inf", HUGE_VAL}},
         R"([true,{"inf":null,"nan":null}])"},
    };
    for (const auto& c : cases) {
        JsonValue payload = c.payload;
        EXPECT_EQ(linuxhost::replyText(c.resolved, std::move(payload)), c.expected) << c.name;
    }
}

}  // namespace
