// The timeline as a file a crashed run still has, and as events for the page,
// both bounded in bytes.
#include "timeline/timeline_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temporary_directory.h"

namespace {

using platform::JsonValue;
using timeline::TimelineRecorder;

// Parses every line, including a final one without a newline, so it is only used once writing has
// finished or been waited for.
std::vector<JsonValue> linesOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<JsonValue> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(JsonValue::parse(line));
    return lines;
}

// The file's lines once it has `count` of them, as the writer thread puts
// them there; what it has after ten seconds otherwise.
std::vector<JsonValue> linesOnceThere(const std::filesystem::path& file, std::size_t count) {
    // A bound on waiting for the writer thread, so a writer that never writes fails the size
    // assertion instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::ifstream in(file);
        std::size_t whole = 0;
        // Counts only lines that end in a newline. `getline` sets eof when it reaches the end
        // without one, so a line still being written is left uncounted.
        for (std::string line; std::getline(in, line) && !in.eof();) ++whole;
        // Also returns at the deadline, leaving the caller's size assertion to report how many
        // lines were there.
        if (whole >= count || std::chrono::steady_clock::now() > deadline) return linesOf(file);
        std::this_thread::yield();
    }
}

TEST(TimelineRecorder, EachEventIsALineOnDiskAtOnceWithTimeQueueAndCall) {
    test_support::TemporaryDirectory folder;
    const auto file = folder.path() / "timeline.jsonl";
    std::string problem;
    // The options are the file, whether events are kept for the page, and a function naming the
    // current queue; each line's "queue" comes from that function.
    auto recorder = TimelineRecorder::open({file, true, [] { return std::string("queue-a"); }}, problem);
    ASSERT_TRUE(recorder) << problem;
    const auto call = platform::UUID::random();
    // The "kind" given among the fields loses to the event's own kind. No "uuid" key is written
    // when there is no call.
    recorder->record("page.call", {{"id", 1}, {"method", "startCall"}, {"kind", "not its own"}}, std::nullopt);
    recorder->record("provider.event", {{"event", "performAnswerCallAction"}}, call);
    // Written before the recorder ends: a run that crashes here keeps both.
    const auto lines = linesOnceThere(file, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["kind"], "page.call");
    EXPECT_EQ(lines[0]["method"], "startCall");
    EXPECT_EQ(lines[0]["queue"], "queue-a");
    EXPECT_FALSE(lines[0].contains("uuid"));
    EXPECT_EQ(lines[1]["uuid"], call.uuidString());
    // Stamps never go backwards from one line to the next.
    EXPECT_LE(lines[0]["t"].get<std::int64_t>(), lines[1]["t"].get<std::int64_t>());
    // With keeping on, `events()` is the array of exactly what the file holds.
    EXPECT_EQ(recorder->events(), JsonValue(lines));

    // Invalid UTF-8 costs one character, not the line.
    recorder->record("page.call", {{"method", std::string("a\xFF" "b")}}, std::nullopt);
    // Attempt 5 given up is the sixth attempt, which is enough for a warning.
    recorder->record("action", {{"action", "ANSWER_CALL"}, {"attempt", 5}, {"outcome", "given up"}}, std::nullopt);
    // The action given up, and the answered call that never had its audio.
    const auto warnings = recorder->finish();
    // `finish` returns the warnings; the report is printed only if the count is wrong.
    ASSERT_EQ(warnings.size(), 2u) << timeline::warningsReport(warnings);
    const auto all = linesOf(file);
    // Four events plus the summary line that `finish` appends last.
    ASSERT_EQ(all.size(), 5u);
    // Only the invalid byte is replaced, by a single substitute character; the letters on either
    // side stay.
    EXPECT_EQ(all[2]["method"], "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(all[4]["kind"], "summary");
    ASSERT_EQ(all[4]["warnings"].size(), 2u);
    EXPECT_EQ(all[4]["warnings"][0]["message"], warnings[0].message);
    // The audio warning carries the uuid of the call that was answered.
    EXPECT_EQ(all[4]["warnings"][1]["uuid"], call.uuidString());
    // One "softphone: warning: " line per warning in order, and nothing at all when there are
    // none.
    EXPECT_EQ(timeline::warningsReport(warnings),
              "softphone: warning: " + warnings[0].message + "\nsoftphone: warning: " + warnings[1].message + "\n");
    EXPECT_EQ(timeline::warningsReport({}), "");
}

TEST(TimelineRecorder, AnUnwritablePathIsRefusedWithTheReason) {
    test_support::TemporaryDirectory folder;
    // A path inside a directory that does not exist, and a directory itself; both must be refused.
    for (const auto& path : {folder.path() / "missing" / "timeline.jsonl", folder.path()}) {
        std::string problem;
        EXPECT_FALSE(TimelineRecorder::open({path, false, {}}, problem)) << path;
        // Only the prefix is checked, because the reason after the colon comes from the system.
        EXPECT_EQ(problem.rfind("cannot write the timeline to " + path.string() + ": ", 0), 0u) << problem;
    }
}

// Four threads record 500 events each. Every line must still be whole and the stamps in file order
// must never fall, although the threads interleave.
TEST(TimelineRecorder, EventsFromManyThreadsAreWholeLinesInTimeOrder) {
    test_support::TemporaryDirectory folder;
    const auto file = folder.path() / "timeline.jsonl";
    std::string problem;
    auto recorder = TimelineRecorder::open({file, false, {}}, problem);
    ASSERT_TRUE(recorder);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) recorder->record("audio", {{"thread", t}, {"i", i}}, std::nullopt);
        });
    }
    for (auto& thread : threads) thread.join();
    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), 2000u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_LE(lines[i - 1]["t"].get<std::int64_t>(), lines[i]["t"].get<std::int64_t>());
    }
    // The events are not kept, so nothing comes back even after 2000 records.
    EXPECT_TRUE(recorder->events().empty());  // none kept unless asked
}

TEST(TimelineRecorder, KeepsTheLatestEventsOnly) {
    std::string problem;
    auto recorder = TimelineRecorder::open({std::nullopt, true, {}}, problem);
    ASSERT_TRUE(recorder);
    // 25 more than the limit, so the 25 oldest go: the first kept is i=25 and the last is `extra -
    // 1`.
    const std::size_t extra = TimelineRecorder::keptLimit + 25;
    for (std::size_t i = 0; i < extra; ++i) recorder->record("audio", {{"i", i}}, std::nullopt);
    const auto events = recorder->events();
    ASSERT_EQ(events.size(), TimelineRecorder::keptLimit);
    EXPECT_EQ(events.front()["i"], 25);
    EXPECT_EQ(events.back()["i"], extra - 1);
}

}  // namespace

namespace {

// Uses `lstat` so a link is described as itself. On failure the test fails and the zeroed struct
// is returned.
struct stat statOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Both a link to an existing file and a dangling link are refused. The target stays unchanged, and
// nothing is created where the dangling link points.
TEST(TimelineRecorder, ALinkAtTheFilesPlaceIsRefusedAndNotFollowed) {
    test_support::TemporaryDirectory folder;
    const auto target = folder.path() / "precious";
    test_support::writeFile(target, "kept\n");
    const auto toFile = folder.path() / "to-file.jsonl";
    const auto dangling = folder.path() / "dangling.jsonl";
    std::filesystem::create_symlink(target, toFile);
    std::filesystem::create_symlink(folder.path() / "made-through-the-link", dangling);
    for (const auto& link : {toFile, dangling}) {
        std::string problem;
        EXPECT_FALSE(TimelineRecorder::open({link, false, {}}, problem)) << link;
        EXPECT_EQ(problem, "cannot write the timeline to " + link.string() +
                               ": it is a symbolic link, which the program does not follow; name the file itself");
    }
    EXPECT_EQ(test_support::readFile(target), "kept\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "made-through-the-link"));

    // A hard link is the same file under another name: refused as well.
    const auto hard = folder.path() / "hard.jsonl";
    // The hard link shares the target's data, so the check is on its link count and not on its
    // type.
    std::filesystem::create_hard_link(target, hard);
    std::string problem;
    EXPECT_FALSE(TimelineRecorder::open({hard, false, {}}, problem));
    EXPECT_EQ(problem, "cannot write the timeline to " + hard.string() +
                           ": the file has other names (hard links); name a file of its own");
    EXPECT_EQ(test_support::readFile(target), "kept\n");
}

// Refused at once, rather than waiting for a reader; the reason given is the system's own error
// text.
TEST(TimelineRecorder, AFifoWithoutAReaderIsRefusedAtOnce) {
    test_support::TemporaryDirectory folder;
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string problem;
    EXPECT_FALSE(TimelineRecorder::open({fifo, false, {}}, problem));
    EXPECT_EQ(problem, "cannot write the timeline to " + fifo.string() + ": No such device or address");
}

TEST(TimelineRecorder, TheFileIsPrivateAndEmptiedOnlyWhenItIsTheUsers) {
    test_support::TemporaryDirectory folder;
    const auto fresh = folder.path() / "fresh.jsonl";
    const auto old = folder.path() / "old.jsonl";
    test_support::writeFile(old, "an earlier run's line\n");
    // An earlier file that others can read, to show the mode is reset on a file that already
    // exists.
    ASSERT_EQ(::chmod(old.c_str(), 0644), 0);
    const auto oldUmask = ::umask(0);  // the mode is the program's, whatever the umask
    for (const auto& path : {fresh, old}) {
        std::string problem;
        auto recorder = TimelineRecorder::open({path, false, {}}, problem);
        ASSERT_TRUE(recorder) << problem;
        // Mode 0600 both for a new file and for the old 0644 one, so the mode is set on opening,
        // not only when the file is created.
        EXPECT_EQ(statOf(path).st_mode & 07777, 0600u) << path;
        // The earlier run's line is gone: an existing file of the user's is emptied.
        EXPECT_EQ(statOf(path).st_size, 0) << path;
    }
    ::umask(oldUmask);
    if (::geteuid() != 0) return;  // only root can give a file away
    const auto theirs = folder.path() / "theirs.jsonl";
    test_support::writeFile(theirs, "another user's\n");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    std::string problem;
    EXPECT_FALSE(TimelineRecorder::open({theirs, false, {}}, problem));
    EXPECT_EQ(problem, "cannot write the timeline to " + theirs.string() + ": the file belongs to another user");
    EXPECT_EQ(test_support::readFile(theirs), "another user's\n");
}

TEST(TimelineRecorder, AnEventThatTookAWhileIsStampedWhenItBegan) {
    test_support::TemporaryDirectory folder;
    const auto file = folder.path() / "timeline.jsonl";
    std::string problem;
    auto recorder = TimelineRecorder::open({file, true, {}}, problem);
    ASSERT_TRUE(recorder) << problem;
    // The span is taken to begin before the console line is recorded, although it is recorded
    // after.
    const auto began = std::chrono::steady_clock::now();
    recorder->record("console", {{"line", "logged by the handler"}}, std::nullopt);
    recorder->recordSpan("action", {{"action", "ANSWER_CALL"}, {"ended", 1}}, std::nullopt, began);
    recorder->finish();
    // The file in the order recorded, the page's events in the order of time.
    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["kind"], "action");
    // The action is stamped with its beginning, so its "t" is earlier than the line written before
    // it.
    EXPECT_LT(lines[1]["t"].get<std::int64_t>(), lines[0]["t"].get<std::int64_t>());
    EXPECT_GE(lines[1]["ended"].get<std::int64_t>(), lines[0]["t"].get<std::int64_t>());
    EXPECT_FALSE(lines[0].contains("ended"));
    const auto events = recorder->events();
    ASSERT_EQ(events.size(), 3u);
    // `events()` is sorted by "t", unlike the file, so the action comes first.
    EXPECT_EQ(events[0], lines[1]);
    EXPECT_EQ(events[1], lines[0]);
}

TEST(TimelineRecorder, MemoryIsBoundedInBytes) {
    std::string problem;
    auto recorder = TimelineRecorder::open({std::nullopt, true, {}}, problem);
    ASSERT_TRUE(recorder);
    // A line too long for the timeline keeps its stamp, its kind and how long its fields were.
    recorder->record("console", {{"line", std::string(TimelineRecorder::lineBytes, 'x')}}, std::nullopt);
    const auto cut = recorder->events().at(0);
    EXPECT_EQ(cut["kind"], "console");
    EXPECT_FALSE(cut.contains("line"));
    // `fieldsCut` records how long the dropped fields were, which is more than the field's own
    // length.
    EXPECT_GT(cut["fieldsCut"].get<std::size_t>(), TimelineRecorder::lineBytes);

    // Lines just under the limit: far fewer than keptLimit fill keptBytes.
    const std::string big(TimelineRecorder::lineBytes - 100, 'y');
    // Twice what fits in `keptBytes`, so the byte bound has to evict long before `keptLimit`
    // would. For example, with `keptBytes` of 1000 and lines of 90 bytes, 22 are recorded and
    // about 11 stay.
    const std::size_t count = 2 * TimelineRecorder::keptBytes / big.size();
    for (std::size_t i = 0; i < count; ++i) recorder->record("console", {{"i", i}, {"line", big}}, std::nullopt);
    const auto events = recorder->events();
    std::size_t bytes = 0;
    for (const auto& event : events) bytes += event.dump().size();
    EXPECT_LE(bytes, TimelineRecorder::keptBytes);
    // Within two lines of the bound, so only as many old events go as the bound requires.
    EXPECT_GT(bytes, TimelineRecorder::keptBytes - 2 * TimelineRecorder::lineBytes);
    // The newest event is always kept.
    EXPECT_EQ(events.back()["i"], count - 1);
}

TEST(TimelineRecorder, AFloodWaitsForTheWriterInsteadOfGrowing) {
    test_support::TemporaryDirectory folder;
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string problem;
    auto recorder = TimelineRecorder::open({fifo, false, {}}, problem);
    ASSERT_TRUE(recorder) << problem;
    // Clears `O_NONBLOCK`, so reads wait for data and only return 0 once the writer closes.
    ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);

    // Four times the pending bound, through a pipe read a little at a time.
    const std::string line(64 * 1024, 'z');
    // Four times as many bytes as may be pending, so the writer must fall behind and the recorder
    // must wait.
    const std::size_t count = 4 * TimelineRecorder::pendingBytes / line.size();
    std::size_t mostPending = 0;
    std::atomic<std::size_t> recorded{0};
    std::thread flood([&] {
        for (std::size_t i = 0; i < count; ++i) {
            recorder->record("console", {{"i", i}, {"line", line}}, std::nullopt);
            ++recorded;
        }
        recorder->finish();
        mostPending = recorder->mostPendingBytes();
        // Closing the file is what lets the read loop below see its end.
        recorder.reset();  // the end of the file for the reader
    });
    // Read only once most of the bound waits: as many lines as it holds, less two.
    while (recorded < TimelineRecorder::pendingBytes / line.size() - 2) std::this_thread::yield();
    std::string received;
    char chunk[4096];
    // Reads until the end of the file, which comes only after the flood thread resets the
    // recorder.
    for (ssize_t got; (got = ::read(reader, chunk, sizeof chunk)) > 0;) received.append(chunk, static_cast<std::size_t>(got));
    flood.join();
    ::close(reader);

    // The pending bytes never passed the bound, but did reach past half of it, so the bound was
    // actually tested.
    EXPECT_LE(mostPending, TimelineRecorder::pendingBytes);
    EXPECT_GT(mostPending, TimelineRecorder::pendingBytes / 2);
    std::istringstream lines(received);
    std::size_t next = 0;
    for (std::string text; std::getline(lines, text);) {
        const auto event = JsonValue::parse(text);
        // The summary written by `finish` ends the events.
        if (event["kind"] == "summary") break;
        // Each i in turn: the flood waited instead of dropping or reordering lines.
        ASSERT_EQ(event["i"], next) << "in order and none lost";
        ++next;
    }
    EXPECT_EQ(next, count);
}

}  // namespace
