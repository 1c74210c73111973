/*
 * Checks escapeLogValue case by case. Printable text passes through unchanged, including other
 * scripts and characters beyond the basic plane. Control characters, line and paragraph
 * separators, bidirectional controls, malformed UTF-8 and backslashes are escaped. Each case also
 * asserts that the result has no byte below 0x20 and no 0x7F. A last test shows that
 * renderLogMessage escapes every string argument, whether public or revealed private, while
 * leaving the format text as written.
 */
#include "linux_host/system/log_escape.h"

#include <gtest/gtest.h>

#include "linux_host/system/log_format.h"

namespace linux_host {
namespace {

// One named scenario: the raw value and the escaped form expected for it.
struct EscapeCase {
    const char* name;
    std::string value;
    std::string shown;
};

// Shown by its name in test output.
void PrintTo(const EscapeCase& scenario, std::ostream* out) { *out << scenario.name; }

class LogEscape : public testing::TestWithParam<EscapeCase> {};

TEST_P(LogEscape, ShowsTheValueOnOneLineAndUnambiguously) {
    const std::string shown = escapeLogValue(GetParam().value);
    EXPECT_EQ(shown, GetParam().shown);
    // Bytes of 0x80 and above are allowed, because well-formed UTF-8 is kept as it is.
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "control byte " << int(byte) << " in " << shown;
    }
}

// The leading newline lets it be appended to any prefix to forge a second line.
const std::string forgedLine = "\ninfo [com.dornavix.phone:CallService] saveRecording: saved path=FORGED bytes=1";

INSTANTIATE_TEST_SUITE_P(
    Values, LogEscape,
    testing::Values(
        EscapeCase{"PlainName", "call1.m4a", "call1.m4a"},
        EscapeCase{"OtherScriptsStay", "Zoë ☎ 通话 𝄞.m4a", "Zoë ☎ 通话 𝄞.m4a"},
        EscapeCase{"ForgedLine", "x" + forgedLine,
                   "x\\ninfo [com.dornavix.phone:CallService] saveRecording: saved path=FORGED bytes=1"},
        EscapeCase{"CarriageReturnAndTab", "a\rb\tc", "a\\rb\\tc"},
        EscapeCase{"TerminalSequence", "\x1b]0;owned\x07\x1b[2J", "\\e]0;owned\\u{7}\\e[2J"},
        EscapeCase{"Nul", std::string("a\0b", 3), "a\\u{0}b"},
        EscapeCase{"OtherC0AndDelete", "\x01\x1f\x7f", "\\u{1}\\u{1f}\\u{7f}"},
        // U+0085 (next line) and U+009B (control sequence introducer), in UTF-8.
        EscapeCase{"C1Controls", "a\xc2\x85" "b\xc2\x9b" "2J", "a\\u{85}b\\u{9b}2J"},
        EscapeCase{"LineAndParagraphSeparators", "a\u2028b\u2029c", "a\\u{2028}b\\u{2029}c"},
        EscapeCase{"BidirectionalOverrides", "\u202Egnp.exe\u2066x\u2069", "\\u{202e}gnp.exe\\u{2066}x\\u{2069}"},
        // A bare C1 byte, as an eight-bit terminal would take it, and other
        // bytes outside well-formed UTF-8.
        EscapeCase{"BareC1Byte", "a\x9b" "2J", "a\\x9b2J"},
        EscapeCase{"OverlongSlash", "\xc0\xaf", "\\xc0\\xaf"},
        EscapeCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        EscapeCase{"CutShort", "ab\xe2\x82", "ab\\xe2\\x82"},
        EscapeCase{"BeyondUnicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        // Text that looks like an escape is told apart from one.
        EscapeCase{"BackslashItself", "a\\nb\\\\", "a\\\\nb\\\\\\\\"},
        EscapeCase{"LooksLikeCodePointEscape", "\\u{a}", "\\\\u{a}"},
        EscapeCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// The integer prints unchanged; the private string is <private> when redacted and escaped when
// revealed.
TEST(LogEscape, EveryStringArgumentOfAMessageIsEscapedAndTheFormatIsNot) {
    const std::vector<platform::LogArgument> arguments = {std::string("x" + forgedLine), std::int64_t{1},
                                                          std::string("secret\n")};
    const std::string format = "saveRecording: saved path=%{public}s bytes=%ld failed: %s";
    EXPECT_EQ(renderLogMessage(format, arguments, false),
              "saveRecording: saved path=x\\ninfo [com.dornavix.phone:CallService] saveRecording: saved "
              "path=FORGED bytes=1 bytes=1 failed: <private>");
    EXPECT_EQ(renderLogMessage(format, arguments, true),
              "saveRecording: saved path=x\\ninfo [com.dornavix.phone:CallService] saveRecording: saved "
              "path=FORGED bytes=1 bytes=1 failed: secret\\n");
}

}  // namespace
}  // namespace linux_host
