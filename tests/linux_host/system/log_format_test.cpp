/*
 * Checks renderLogMessage, which expands a printf-like format with typed arguments, once with
 * private values hidden and once with them revealed. Conversions take the next argument in order.
 * %{public} shows its value, while plain or %{private} conversions show <private> unless
 * revealing. The cases also cover odd input: missing arguments become <missing>, and extra ones
 * are ignored. Unknown conversions, a trailing % and an unclosed modifier are copied as written,
 * and a % inside an argument is plain text.
 */
#include "linux_host/system/log_format.h"

#include <gtest/gtest.h>

namespace linux_host {
namespace {

using Arguments = std::vector<platform::LogArgument>;

struct FormatCase {
    const char* name;
    std::string format;
    Arguments arguments;
    std::string redacted;  // as the log shows it normally
    std::string revealed;  // with the host's debug setting on
};

// Shown by its name in test output.
void PrintTo(const FormatCase& scenario, std::ostream* out) { *out << scenario.name; }

class LogFormat : public testing::TestWithParam<FormatCase> {};

// Each case is rendered both ways from the same arguments.
TEST_P(LogFormat, ShowsPublicArgumentsAndHidesPrivateOnesUnlessDebugging) {
    EXPECT_EQ(renderLogMessage(GetParam().format, GetParam().arguments, false), GetParam().redacted);
    EXPECT_EQ(renderLogMessage(GetParam().format, GetParam().arguments, true), GetParam().revealed);
}

// In UnsignedAndHex, -1 printed with %lu is read as unsigned 64-bit, 2^64-1 =
// 18446744073709551615, and 255 gives ff and FF. In SeveralModifiers, public wins even after
// private. In UnknownConversionAsWritten, %5.2f uses no argument, so x goes to %{public}s.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFormat,
    testing::Values(
        FormatCase{"PublicString", "resolveFileURL: direct hit=%{public}s", {std::string("call1.m4a")},
                   "resolveFileURL: direct hit=call1.m4a", "resolveFileURL: direct hit=call1.m4a"},
        FormatCase{"PlainStringIsPrivate", "saveRecording failed: %s", {std::string("No space left on device")},
                   "saveRecording failed: <private>", "saveRecording failed: No space left on device"},
        FormatCase{"PublicStringAndInteger", "saveRecording: saved path=%{public}s bytes=%ld",
                   {std::string("/d/CallRecordings/a.m4a"), std::int64_t{1048576}},
                   "saveRecording: saved path=/d/CallRecordings/a.m4a bytes=1048576",
                   "saveRecording: saved path=/d/CallRecordings/a.m4a bytes=1048576"},
        FormatCase{"NegativeInteger", "%d", {std::int64_t{-3}}, "-3", "-3"},
        FormatCase{"PrivateInteger", "pin=%{private}lld", {std::int64_t{1234}}, "pin=<private>", "pin=1234"},
        FormatCase{"UnsignedAndHex", "%lu %x %X", {std::int64_t{-1}, std::int64_t{255}, std::int64_t{255}},
                   "18446744073709551615 ff FF", "18446744073709551615 ff FF"},
        FormatCase{"SeveralModifiers", "%{public, mask.hash}s|%{private,public}s", {std::string("a"), std::string("b")},
                   "a|b", "a|b"},
        FormatCase{"ObjectConversionIsAString", "%@ and %{public}@", {std::string("x"), std::string("y")},
                   "<private> and y", "x and y"},
        FormatCase{"PercentSign", "100%% of %{public}s", {std::string("it")}, "100% of it", "100% of it"},
        FormatCase{"PercentInAnArgumentIsText", "%{public}s", {std::string("%s%n")}, "%s%n", "%s%n"},
        FormatCase{"MissingArgument", "a=%{public}s b=%ld", {std::string("1")}, "a=1 b=<missing>", "a=1 b=<missing>"},
        FormatCase{"ExtraArgumentsAreIgnored", "none", {std::string("x")}, "none", "none"},
        FormatCase{"UnknownConversionAsWritten", "%5.2f and %{public}s", {std::string("x")}, "%5.2f and x",
                   "%5.2f and x"},
        FormatCase{"TrailingPercent", "50%", {}, "50%", "50%"},
        FormatCase{"UnclosedModifier", "a %{public", {std::string("x")}, "a %{public", "a %{public"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linux_host
