// The events as they stand inside the page's <script> element: nothing in a
// string can end the element, open a comment or break a line for a script,
// and the text reads back as the same value.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "timeline/picture/script_safe_json.h"

namespace {

using platform::JsonValue;

struct EmbeddingCase {
    const char* name;
    JsonValue value;
    std::string expected;
};

void PrintTo(const EmbeddingCase& scenario, std::ostream* out) { *out << scenario.name; }

class ScriptSafeJson : public ::testing::TestWithParam<EmbeddingCase> {};

TEST_P(ScriptSafeJson, EscapesWhatCouldEndTheScriptAndReadsBackTheSame) {
    const auto& c = GetParam();
    const auto text = timeline::scriptSafeJson(c.value);
    EXPECT_EQ(text, c.expected);
    for (const char* forbidden : {"<", ">", "&", "\xE2\x80\xA8", "\xE2\x80\xA9"})
        EXPECT_EQ(text.find(forbidden), std::string::npos) << forbidden << " in " << text;
    EXPECT_EQ(JsonValue::parse(text), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptSafeJson,
    ::testing::Values(EmbeddingCase{"TheEndOfTheScript", "</script><script>alert(1)</script>",
                                    R"("\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e")"},
                      EmbeddingCase{"ACommentOpening", "<!-- x -->", R"("\u003c!-- x --\u003e")"},
                      EmbeddingCase{"Ampersands", "a & b &amp; c", R"("a \u0026 b \u0026amp; c")"},
                      EmbeddingCase{"LineAndParagraphSeparators", "one\xE2\x80\xA8two\xE2\x80\xA9three",
                                    R"("one\u2028two\u2029three")"},
                      // The same first two bytes, another character: kept as it is.
                      EmbeddingCase{"AnEllipsisStaysItself", "wait\xE2\x80\xA6", "\"wait\xE2\x80\xA6\""},
                      EmbeddingCase{"InKeysAsInValues", JsonValue{{"</b>", JsonValue::array({"&", 1, true, nullptr})}},
                                    R"({"\u003c/b\u003e":["\u0026",1,true,null]})"},
                      EmbeddingCase{"ControlCharacters", std::string("tab\tnul") + '\0', R"("tab\tnul\u0000")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptSafeJsonText, TextThatIsNotUtf8BecomesAReplacementCharacter) {
    EXPECT_EQ(timeline::scriptSafeJson(JsonValue(std::string("a\xFF<"))), "\"a\xEF\xBF\xBD\\u003c\"");
}

}  // namespace
