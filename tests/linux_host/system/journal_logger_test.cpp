/*
 * Tests the logger that sends messages either to the systemd journal over its native datagram
 * socket or, as a fallback, to a stream as text lines. Without the journal, each line is the
 * level, then the subsystem and category in brackets, then the rendered message. Plain %s
 * arguments show as <private> unless the factory's first flag is true. Levels map to syslog
 * priorities. One test runs in a child process with a private mount namespace and a tmpfs on /run,
 * so it can bind its own socket at the journal's path and read the fields the logger sends.
 */
#include "linux_host/system/journal_logger.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "tests/support/captured_output.h"
#include "tests/support/run_in_child.h"

namespace linux_host {
namespace {

using platform::LogLevel;

using test_support::CapturedOutput;

TEST(JournalLogger, WithoutAJournalWritesLevelSubsystemCategoryAndMessage) {
    CapturedOutput output;
    // Forcing standardError sends lines to the captured pipe, whatever the automatic choice would
    // have picked.
    JournalLoggerFactory factory(false, LogDestination::standardError, output.writeEnd());
    auto logger = factory.makeLogger("com.dornavix.phone", "CallService");
    logger->log(LogLevel::debug, "resolveFileURL: matched=%{public}s", {std::string("call1.mp3")});
    // Plain %s carries no public modifier, so the value is redacted.
    logger->log(LogLevel::error, "saveRecording failed: %s", {std::string("File too large")});
    // Arguments mix strings and 64-bit integers; %ld takes the int64 and prints it as 3.
    logger->log(LogLevel::info, "saveRecording: saved path=%{public}s bytes=%ld", {std::string("/p"), std::int64_t{3}});
    EXPECT_EQ(output.drain(),
              "debug [com.dornavix.phone:CallService] resolveFileURL: matched=call1.mp3\n"
              "error [com.dornavix.phone:CallService] saveRecording failed: <private>\n"
              "info [com.dornavix.phone:CallService] saveRecording: saved path=/p bytes=3\n");
}

TEST(JournalLogger, DebugSettingRevealsPrivateArguments) {
    CapturedOutput output;
    JournalLoggerFactory factory(true, LogDestination::standardError, output.writeEnd());
    factory.makeLogger("s", "c")->log(LogLevel::error, "failed: %s", {std::string("File too large")});
    EXPECT_EQ(output.drain(), "error [s:c] failed: File too large\n");
}

TEST(JournalLogger, LevelsMapToSyslogPriorities) {
    // Syslog numbering, where a smaller number is more severe; no level here maps to 4.
    EXPECT_EQ(JournalLogger::priority(LogLevel::debug), 7);
    EXPECT_EQ(JournalLogger::priority(LogLevel::info), 6);
    EXPECT_EQ(JournalLogger::priority(LogLevel::notice), 5);
    EXPECT_EQ(JournalLogger::priority(LogLevel::error), 3);
    EXPECT_EQ(JournalLogger::priority(LogLevel::fault), 2);
}

// The journal's fields of one datagram in its native protocol (text fields only).
std::map<std::string, std::string> parseFields(const std::string& datagram) {
    // Keeps the text up to the first '=' of each line as the key and the rest as the value; lines
    // without '=' are skipped, and a later duplicate key overwrites an earlier one.
    std::map<std::string, std::string> fields;
    std::size_t at = 0;
    while (at < datagram.size()) {
        const auto end = datagram.find('\n', at);
        const std::string line = datagram.substr(at, end - at);
        const auto equals = line.find('=');
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
        // With no newline left, end is npos, so substr has taken the rest and the loop stops; a
        // trailing newline ends it through the while condition instead.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return fields;
}

// In a mount namespace of its own, a socket at the journal's address takes
// the place of journald; the child reports what arrived there.
TEST(JournalLogger, SendsFieldsToTheJournalWhenItRunsAndFallsBackWhenItDoesNot) {
    const auto outcome = test_support::runInChild([](int report) {
        // Without permission to unshare or mount, the child reports skip and the parent skips
        // instead of failing; the tmpfs hides any real socket under /run.
        if (!test_support::enterPrivateMountNamespace() || ::mount("tmpfs", "/run", "tmpfs", 0, "size=1m") != 0) {
            test_support::writeReport(report, "skip");
            return;
        }
        CapturedOutput fallback;
        {
            // No socket yet: the automatic choice must not pick the journal.
            JournalLoggerFactory missing(false, LogDestination::automatic, fallback.writeEnd());
            missing.makeLogger("com.dornavix.phone", "CallService")->log(LogLevel::info, "no journal", {});
        }
        std::filesystem::create_directories("/run/systemd/journal");
        // Bound at the journal's path, so a factory created afterwards finds a journal there.
        const int journal = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/run/systemd/journal/socket");
        if (::bind(journal, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            test_support::writeReport(report, "bind failed");
            return;
        }
        // Created after bind, so its automatic choice finds the socket.
        JournalLoggerFactory present(false, LogDestination::automatic, fallback.writeEnd());
        present.makeLogger("com.dornavix.phone", "CallService")
            ->log(LogLevel::error, "deleteRecordingFile failed: %s", {std::string("Is a directory")});
        char datagram[4096];
        // With MSG_DONTWAIT, recv fails at once if nothing was sent instead of hanging, and got <=
        // 0 leaves that section empty.
        const ssize_t got = ::recv(journal, datagram, sizeof datagram, MSG_DONTWAIT);
        present.makeLogger("com.dornavix.phone", "CallService")
            ->log(LogLevel::info, "saved path=%{public}s", {std::string("a\ninfo [x:y] forged\x1b[2J")});
        char hostile[4096];
        const ssize_t gotHostile = ::recv(journal, hostile, sizeof hostile, MSG_DONTWAIT);
        // Three sections separated by ---: the fallback text, the first datagram and the second
        // datagram.
        test_support::writeReport(report, fallback.drain() + "---\n" +
                                             (got > 0 ? std::string(datagram, static_cast<std::size_t>(got)) : "") +
                                             "---\n" +
                                             (gotHostile > 0 ? std::string(hostile, static_cast<std::size_t>(gotHostile)) : ""));
    });
    if (outcome.report == "skip") GTEST_SKIP() << "no permission for a private mount namespace";
    const auto separator = outcome.report.find("---\n");
    ASSERT_NE(separator, std::string::npos) << outcome.report;
    // Only the message logged before the socket existed reached the fallback stream.
    EXPECT_EQ(outcome.report.substr(0, separator), "info [com.dornavix.phone:CallService] no journal\n");
    const auto second = outcome.report.find("---\n", separator + 4);
    ASSERT_NE(second, std::string::npos) << outcome.report;
    const auto fields = parseFields(outcome.report.substr(separator + 4, second - separator - 4));
    EXPECT_EQ(fields.at("MESSAGE"), "deleteRecordingFile failed: <private>");
    EXPECT_EQ(fields.at("PRIORITY"), "3");
    EXPECT_EQ(fields.at("SUBSYSTEM"), "com.dornavix.phone");
    EXPECT_EQ(fields.at("CATEGORY"), "CallService");
    // No source-location field is sent.
    EXPECT_EQ(fields.count("CODE_FILE"), 0u);
    // A value that would break the line arrives escaped, as a plain text field.
    const auto hostile = parseFields(outcome.report.substr(second + 4));
    // The newline arrives as backslash-n and the escape byte as backslash-e, so the value cannot
    // start a new field.
    EXPECT_EQ(hostile.at("MESSAGE"), "saved path=a\\ninfo [x:y] forged\\e[2J");
    EXPECT_EQ(hostile.at("PRIORITY"), "6");
}

TEST(JournalLogger, AValueThatForgesALineStaysOnItsOwnLine) {
    CapturedOutput output;
    JournalLoggerFactory factory(false, LogDestination::standardError, output.writeEnd());
    factory.makeLogger("com.dornavix.phone", "CallService")
        ->log(LogLevel::info, "saveRecording: saved path=%{public}s bytes=%ld",
              {std::string("/d/x\ninfo [com.dornavix.phone:CallService] saveRecording: saved path=FORGED bytes=1\r"),
               std::int64_t{3}});
    // The value's newline and carriage return become backslash escapes, so the output has exactly
    // one newline, at its end, and the forged text stays inside the first line.
    EXPECT_EQ(output.drain(),
              "info [com.dornavix.phone:CallService] saveRecording: saved path=/d/x\\ninfo "
              "[com.dornavix.phone:CallService] saveRecording: saved path=FORGED bytes=1\\r bytes=3\n");
}

}  // namespace
}  // namespace linux_host
