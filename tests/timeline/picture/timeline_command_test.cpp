// softphone-timeline FILE [OUT.html]: where the page goes, what is refused,
// and what is said on each stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temporary_directory.h"
#include "timeline/picture/timeline_command.h"

namespace {

// One valid line. The page must carry it back with keys sorted and no spaces, as the check on the
// written page expects.
constexpr const char* goodTimeline = "{\"t\": 0, \"kind\": \"document\", \"event\": \"load\"}\n";

// One run of the command and everything it must leave behind.
struct CommandCase {
    const char* name;
    // In each "@/" only the "@" is replaced, so "@/run.jsonl" becomes the folder's path, a slash,
    // then run.jsonl.
    std::vector<std::string> arguments;                      // "@/" stands for the case's folder
    std::vector<std::pair<std::string, std::string>> files;  // in the folder: name, contents
    int status;
    std::string out;                         // exactly
    // Only a prefix is compared, so system text after it, such as the rest of an error message,
    // may vary. An empty errStart matches any output.
    std::string errStart;                    // standard error starts so
    // nullopt means no page may appear in the folder at all.
    std::optional<std::string> pageWritten;  // the file the page went to
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const CommandCase& scenario, std::ostream* out) { *out << scenario.name; }

std::string inFolder(std::string text, const std::filesystem::path& folder) {
    // The search resumes just past the inserted path, at its following slash, so a second "@/" is
    // still found. For example, "@/a folder/../run.jsonl" becomes the folder, "/a
    // folder/../run.jsonl".
    for (auto at = text.find("@/"); at != std::string::npos; at = text.find("@/", at + folder.string().size()))
        text.replace(at, 1, folder.string());
    return text;
}

class TimelineCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(TimelineCommand, WritesThePageWhereAskedOrSaysWhyNot) {
    const auto& c = GetParam();
    test_support::TemporaryDirectory folder;
    for (const auto& [name, contents] : c.files) test_support::writeFile(folder.path() / name, contents);
    // "a folder" exists in every case, so a case can name a directory as the timeline or reach the
    // timeline through a path containing "..".
    std::filesystem::create_directory(folder.path() / "a folder");
    std::vector<std::string> arguments;
    for (const auto& argument : c.arguments) arguments.push_back(inFolder(argument, folder.path()));

    std::ostringstream out;
    std::ostringstream err;
    // Standard error is printed on a status mismatch, since it usually says why.
    EXPECT_EQ(timeline::runTimelineCommand(arguments, out, err), c.status) << err.str();
    EXPECT_EQ(out.str(), inFolder(c.out, folder.path()));
    EXPECT_TRUE(err.str().starts_with(inFolder(c.errStart, folder.path()))) << err.str();

    // The page where it was asked for, with the timeline in it, and no other.
    std::set<std::string> pages;
    // Any regular file starting with "<!doctype html>" counts as a page, so a page written under
    // an unexpected name is caught too.
    for (const auto& name : test_support::entryNames(folder.path())) {
        const auto path = folder.path() / name;
        if (std::filesystem::is_regular_file(path) && test_support::readFile(path).starts_with("<!doctype html>"))
            pages.insert(name);
    }
    // Exactly the expected page, or none, must exist. A second page fails this even if the
    // expected one is present.
    EXPECT_EQ(pages, c.pageWritten ? std::set<std::string>{*c.pageWritten} : std::set<std::string>{});
    if (c.pageWritten) {
        // The timeline's line must be embedded in the page in its compact, key-sorted form.
        EXPECT_NE(
            test_support::readFile(folder.path() / *c.pageWritten).find(R"({"event":"load","kind":"document","t":0})"),
            std::string::npos);
    }
    // The timeline stays as it was.
    for (const auto& [name, contents] : c.files)
        EXPECT_EQ(test_support::readFile(folder.path() / name), contents) << name;
}

// Status 0 writes a page, 1 refuses a timeline it cannot read or would overwrite, and 2 is a usage
// error. Each refused case expects no page, and each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimelineCommand,
    ::testing::Values(
        CommandCase{
            "BesideTheTimeline", {"@/run.jsonl"}, {{"run.jsonl", goodTimeline}}, 0, "@/run.html\n", "", "run.html"},
        CommandCase{"ATimelineWithoutExtension", {"@/run"}, {{"run", goodTimeline}}, 0, "@/run.html\n", "", "run.html"},
        CommandCase{"WhereItIsTold",
                    {"@/run.jsonl", "@/picture.htm"},
                    {{"run.jsonl", goodTimeline}},
                    0,
                    "@/picture.htm\n",
                    "",
                    "picture.htm"},
        CommandCase{"ACutLastLineIsDrawnWithAWarning",
                    {"@/run.jsonl"},
                    {{"run.jsonl", std::string(goodTimeline) + "{\"t\": 9, \"ki"}},
                    0,
                    "@/run.html\n",
                    "@/run.jsonl:2: warning: the last line is cut short; left out\n",
                    "run.html"},
        CommandCase{"ABadLineWritesNothing",
                    {"@/run.jsonl"},
                    {{"run.jsonl", std::string(goodTimeline) + "not json\n" + goodTimeline}},
                    1,
                    "",
                    "@/run.jsonl:2: not a JSON object\n",
                    std::nullopt},
        CommandCase{"NeverOverTheTimelineItself",
                    {"@/run.html"},
                    {{"run.html", goodTimeline}},
                    1,
                    "",
                    "softphone-timeline: @/run.html is the timeline itself",
                    std::nullopt},
        CommandCase{"NeverOverItByAnotherName",
                    {"@/run.jsonl", "@/a folder/../run.jsonl"},
                    {{"run.jsonl", goodTimeline}},
                    1,
                    "",
                    "softphone-timeline: @/a folder/../run.jsonl is the timeline itself",
                    std::nullopt},
        CommandCase{"AMissingTimeline",
                    {"@/gone.jsonl"},
                    {},
                    1,
                    "",
                    "softphone-timeline: cannot read @/gone.jsonl: No such file",
                    std::nullopt},
        CommandCase{"AFolderForATimeline",
                    {"@/a folder", "@/out.html"},
                    {},
                    1,
                    "",
                    "softphone-timeline: cannot read @/a folder",
                    std::nullopt},
        CommandCase{"NoArguments", {}, {}, 2, "", "Usage: softphone-timeline FILE [OUT.html]\n", std::nullopt},
        CommandCase{
            "TooMany", {"@/a", "@/b", "@/c"}, {}, 2, "", "Usage: softphone-timeline FILE [OUT.html]\n", std::nullopt},
        CommandCase{"AnEmptyName", {""}, {}, 2, "", "Usage: softphone-timeline FILE [OUT.html]\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimelineCommandHelp, GoesToStandardOutput) {
    std::ostringstream out;
    std::ostringstream err;
    // --help succeeds with status 0 and is not treated as a timeline file name.
    EXPECT_EQ(timeline::runTimelineCommand({"--help"}, out, err), 0);
    EXPECT_TRUE(out.str().starts_with("Usage: softphone-timeline FILE [OUT.html]\n")) << out.str();
    // The man page is made from this text: its options are listed too.
    EXPECT_NE(out.str().find("\n  --version "), std::string::npos) << out.str();
    // Nothing goes to standard error, so piping the help text captures all of it.
    EXPECT_EQ(err.str(), "");
}

TEST(TimelineCommandVersion, IsTheProjectsVersion) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(timeline::runTimelineCommand({"--version"}, out, err), 0);
    // SOFTPHONE_VERSION is a string literal macro, joined to the literals around it at compile
    // time.
    EXPECT_EQ(out.str(), "softphone-timeline " SOFTPHONE_VERSION "\n");
    EXPECT_EQ(err.str(), "");
}

}  // namespace
