#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "platform/timeline.h"
#include "timeline/timeline_warnings.h"

namespace timeline {

// The run's timeline: each event becomes one line of JSON in the file, written
// and flushed at once, so that a run that crashes keeps every line before the
// crash; with `keepEvents`, the events are also kept for the page to read.
// From any thread.
class TimelineRecorder final : public platform::Timeline {
public:
    struct Settings {
        // Where the lines go; none, to keep the events only.
        std::optional<std::filesystem::path> file;
        bool keepEvents = false;
        // The name of the queue the calling thread runs, for each event.
        std::function<std::string()> currentQueue;
    };

    // The recorder, or why the file cannot be written.
    static std::unique_ptr<TimelineRecorder> open(Settings settings, std::string& problem);
    ~TimelineRecorder() override;

    void record(std::string_view kind, platform::JsonValue fields, const std::optional<platform::UUID>& uuid) override;

    // The events kept so far, oldest first: the latest `keptLimit`, enough
    // for a test page's flows while a long run's memory stays flat.
    platform::JsonValue events() const;
    // Ends the run's timeline: the warnings, also written as its last line.
    std::vector<TimelineWarning> finish();

    static constexpr std::size_t keptLimit = 20000;

private:
    explicit TimelineRecorder(Settings settings, std::FILE* file);
    // Stamps the event and writes and keeps its line; `tail` is the rest of
    // the object after the stamp.
    void append(std::string_view kind, const std::string& queue, const std::string& call, const std::string& tail)
        REQUIRES(mutex);

    Settings settings;
    std::FILE* file;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    mutable platform::Mutex mutex;
    std::deque<std::string> kept GUARDED_BY(mutex);
    TimelineWarnings warnings GUARDED_BY(mutex);
    bool finished GUARDED_BY(mutex) = false;
};

// The warnings as lines for standard error, none when there are none.
std::string warningsReport(const std::vector<TimelineWarning>& warnings);

}  // namespace timeline
