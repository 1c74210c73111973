#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/timeline.h"
#include "timeline/timeline_warnings.h"

namespace timeline {

// The run's timeline: each event becomes one line of JSON in the file, handed
// to the file's own writer thread in the order recorded and written there with
// nothing buffered in the program, so that a run that crashes keeps every line
// the writer had taken; with `keepEvents`, the events are also kept for the
// page to read. Memory is bounded in bytes: an event's line, the lines waiting
// for the writer (a recorder waits for room), and the lines kept. From any
// thread.
class TimelineRecorder final : public platform::Timeline {
public:
    struct Settings {
        // Where the lines go; none, to keep the events only.
        std::optional<std::filesystem::path> file;
        bool keepEvents = false;
        // The name of the queue the calling thread runs, for each event.
        std::function<std::string()> currentQueue;
    };

    // The recorder, or why the file cannot be written. The file is made
    // private (0600) and is never reached through a symbolic link.
    static std::unique_ptr<TimelineRecorder> open(Settings settings, std::string& problem);
    ~TimelineRecorder() override;

    void record(std::string_view kind, platform::JsonValue fields, const std::optional<platform::UUID>& uuid) override;
    void recordSpan(std::string_view kind, platform::JsonValue fields, const std::optional<platform::UUID>& uuid,
                    std::chrono::steady_clock::time_point began) override;

    // The events kept so far, in order of their time: the latest `keptLimit`
    // within `keptBytes`, enough for a test page's flows while a long run's
    // memory stays flat.
    platform::JsonValue events() const;
    // Ends the run's timeline: the warnings, also written as its last line,
    // and every line on disk before it returns.
    std::vector<TimelineWarning> finish();

    // The most bytes that ever waited for the writer at once.
    std::size_t mostPendingBytes() const;

    static constexpr std::size_t keptLimit = 20000;
    static constexpr std::size_t keptBytes = 16 * 1024 * 1024;
    // Lines recorded and not yet written; past it a recorder waits for the writer.
    static constexpr std::size_t pendingBytes = 4 * 1024 * 1024;
    // An event's fields longer than this (as JSON) are left out, with their
    // length in "fieldsCut": room for a 16 KiB console line escaped throughout.
    static constexpr std::size_t lineBytes = 128 * 1024;

private:
    struct KeptLine {
        std::int64_t t;
        std::string text;
    };

    TimelineRecorder(Settings settings, int file);
    void record(std::string_view kind, platform::JsonValue fields, const std::optional<platform::UUID>& uuid,
                std::optional<std::chrono::steady_clock::time_point> began);
    // Stamps the event and hands its line to the writer and the kept lines;
    // `tail` is the rest of the object after the stamp.
    void append(std::string_view kind, const std::string& queue, const std::string& call, std::string tail,
                std::optional<std::chrono::steady_clock::time_point> began, platform::MutexLock& lock)
        REQUIRES(mutex);
    void keep(std::int64_t t, std::string line) REQUIRES(mutex);
    // The writer thread: the pending lines to the file, in order.
    void writeLines();
    // Lets the writer write what is pending, and ends it.
    void stopWriter();
    std::int64_t micros(std::chrono::steady_clock::time_point at) const;

    Settings settings;
    const int file;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    mutable platform::Mutex mutex;
    std::condition_variable pendingChanged;
    std::deque<std::string> pending GUARDED_BY(mutex);
    // The pending lines' bytes, and those the writer is writing.
    std::size_t pendingSize GUARDED_BY(mutex) = 0;
    std::size_t mostPending GUARDED_BY(mutex) = 0;
    bool stopping GUARDED_BY(mutex) = false;
    std::deque<KeptLine> kept GUARDED_BY(mutex);
    std::size_t keptSize GUARDED_BY(mutex) = 0;
    TimelineWarnings warnings GUARDED_BY(mutex);
    bool finished GUARDED_BY(mutex) = false;
    std::thread writer;
};

// The warnings as lines for standard error, none when there are none.
std::string warningsReport(const std::vector<TimelineWarning>& warnings);

}  // namespace timeline
