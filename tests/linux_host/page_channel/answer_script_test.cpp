// Large answers reach the page as scripts that hand over their long string in
// pieces; the page must read exactly what the reply would have carried.
#include "linux_host/page_channel/answer_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using platform::JsonValue;

// Strings at least this long are candidates for pieces; a string one shorter leaves the answer
// untouched.
constexpr std::size_t threshold = 64;

// Builds text of base64 characters only, so nothing in it needs escaping. The i / 64 term shifts
// the pattern every 64 characters, so consecutive 64-character pieces differ.
std::string base64Like(std::size_t size) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text.push_back(alphabet[(i * 7 + i / 64) % 64]);
    return text;
}

// What the page makes of the scripts: the pieces as `piece` receives them,
// joined into the member `settle` names, in the answer `settle` receives.
// Every script must be exactly a call of one of those two functions.
JsonValue pageReads(const linux_host::PiecedAnswer& answer, std::uint64_t id, std::size_t* pieces = nullptr) {
    // Each script must start with its function's guarded call and the numeric id, then carry its
    // JSON arguments.
    const std::string pieceHead = "window.__nativeChannel&&window.__nativeChannel.piece(" + std::to_string(id) + ",";
    const std::string settleHead = "window.__nativeChannel&&window.__nativeChannel.settle(" + std::to_string(id) + ",";
    // Brackets the text between the head and the closing ');' into a JSON array, so extra or
    // malformed arguments show up as a size mismatch or a parse failure.
    const auto argumentsOf = [](const std::string& script, const std::string& head) {
        EXPECT_EQ(script.substr(0, head.size()), head);
        EXPECT_EQ(script.substr(script.size() - 2), ");");
        return JsonValue::parse("[" + script.substr(head.size(), script.size() - head.size() - 2) + "]");
    };
    std::string joined;
    std::string script;
    // Pieces are written in index order into one reused buffer and concatenated. Each piece script
    // must carry exactly one string.
    for (std::size_t index = 0; index < answer.pieceCount(); ++index) {
        answer.writePieceScript(index, script);
        const JsonValue arguments = argumentsOf(script, pieceHead);
        EXPECT_EQ(arguments.size(), 1u);
        joined += arguments.at(0).get<std::string>();
    }
    if (pieces) *pieces = answer.pieceCount();
    const JsonValue arguments = argumentsOf(answer.settleScript(), settleHead);
    JsonValue settled = arguments.at(0);
    // With no pieces, settle carries only the answer. Otherwise its second argument names the
    // member, which arrives as an empty string and is filled here with the joined pieces.
    if (answer.pieceCount() == 0) {
        EXPECT_EQ(arguments.size(), 1u) << "a whole answer names no member to fill";
        return settled;
    }
    EXPECT_EQ(arguments.size(), 2u);
    const std::string key = arguments.at(1).get<std::string>();
    EXPECT_EQ(settled.at(1).at(key), "") << "the member keeps its place, empty";
    settled.at(1)[key] = joined;
    return settled;
}

// Every case runs twice. With 64-character pieces each answer must be cut into pieces; with 1 MiB
// pieces none is, and the large string travels whole in the settle script. Either way the page
// must read [true, result] with the members in the order dump gives them.
TEST(PiecedAnswer, CarriesTheWholeAnswerInTheReplysOrder) {
    struct Case {
        const char* name;
        JsonValue result;
    };
    // The member chosen for pieces is a large string that needs no escaping: the larger of two
    // plain ones, or a plain one over a longer one holding a quote.
    const std::vector<Case> cases = {
        {"the large string alone", {{"url", "data:audio/mp4;base64," + base64Like(300)}}},
        {"members before and after it",
         {{"success", true}, {"url", base64Like(200)}, {"zeta", {{"n", 1.5}, {"list", {1, "two", nullptr}}}}}},
        {"other members needing escapes",
         {{"a", "quote \" backslash \\ newline \n é 😀"}, {"b", base64Like(100)}, {"c", -7}}},
        {"two large strings, the larger in pieces", {{"first", base64Like(100)}, {"second", base64Like(500)}}},
        {"one that cannot stand as it is beside one that can",
         {{"bad", base64Like(400) + "\""}, {"good", base64Like(100)}}},
    };
    std::uint64_t id = 1;
    // In pieces, and whole in the settling script.
    for (const std::size_t pieceLength : {std::size_t{64}, std::size_t{1} << 20}) {
        for (const auto& c : cases) {
            JsonValue result = c.result;
            const auto answer = linux_host::PiecedAnswer::from(id, result, threshold, pieceLength);
            ASSERT_TRUE(answer) << c.name;
            EXPECT_EQ(answer->pieceCount() > 0, pieceLength == 64) << c.name;
            const JsonValue read = pageReads(*answer, id);
            EXPECT_EQ(read, (JsonValue{true, c.result})) << c.name;
            EXPECT_EQ(read[1].dump(), c.result.dump()) << c.name << ": members in the order the reply gives them";
            // from takes the result by reference and leaves it null after building the answer.
            EXPECT_TRUE(result.is_null()) << c.name << ": the answer is consumed";
            ++id;
        }
    }
}

// With pieces of 100 characters, the count is the ceiling of length/100 once the length exceeds
// 100, e.g. 301 gives 4 and 300 gives 3. Lengths from 64 to 100 still build an answer, but with no
// pieces.
TEST(PiecedAnswer, PiecesCoverTheTextExactlyWhateverItsLength) {
    const std::size_t pieceLength = 100;
    for (const std::size_t length : {64, 99, 100, 101, 300, 301}) {
        JsonValue result = {{"success", true}, {"url", base64Like(length)}};
        // The id is 2^53 − 1, the largest integer a JavaScript number holds exactly, and it must
        // come through the scripts unchanged.
        const auto answer = linux_host::PiecedAnswer::from(9007199254740991, result, threshold, pieceLength);
        ASSERT_TRUE(answer) << length;
        std::size_t pieces = 0;
        EXPECT_EQ(pageReads(*answer, 9007199254740991, &pieces),
                  (JsonValue{true, {{"success", true}, {"url", base64Like(length)}}}))
            << length;
        EXPECT_EQ(pieces, length > pieceLength ? (length + pieceLength - 1) / pieceLength : 0) << length;
    }
}

// from returns nothing and leaves the result as it was in these cases. No string reaches the
// threshold, or the only large string needs escaping or is not plain ASCII. The large string may
// also sit only inside an array, or the result may not be a non-empty object.
TEST(PiecedAnswer, LeavesAnswersTheReplyCarriesUntouched) {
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
        EXPECT_FALSE(linux_host::PiecedAnswer::from(1, result, threshold)) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

// replyText serialises [resolved, payload]. Object keys come out sorted, so success follows n.
// Invalid UTF-8 becomes U+FFFD, and NaN or infinity becomes null.
TEST(ReplyText, IsTheJsonTextOfTheAnswerEvenWhereJsonCannotHoldAValue) {
    struct Case {
        const char* name;
        bool resolved;
        JsonValue payload;
        std::string expected;
    };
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
        // The payload is copied first so that it can be moved into replyText while the case stays
        // intact.
        EXPECT_EQ(linux_host::replyText(c.resolved, std::move(payload)), c.expected) << c.name;
    }
}

}  // namespace
