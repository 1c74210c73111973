/*
 * Records timeline events from any thread. record and recordSpan build each event's JSON tail, and
 * append stamps it under the mutex, queues it for the writer thread and, with keepEvents, keeps it
 * in time order for events(). The writer thread takes whole batches of pending lines and writes
 * them with the lock released, while recorders block when too many bytes are waiting. Every event
 * also goes to the warnings tracker, even when no line is wanted. finish appends a summary line,
 * refuses later lines and waits for the writer to drain.
 */
#include "timeline/timeline_recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include "timeline/timeline_file.h"

namespace timeline {
namespace {

// Invalid UTF-8 in a name the page sent must not cost the whole line.
std::string dump(const platform::JsonValue& value) {
    return value.dump(-1, ' ', false, platform::JsonValue::error_handler_t::replace);
}

std::string tailOf(const platform::JsonValue& fields) {
    if (fields.empty()) return "}";
    // The fields' JSON, minus its opening brace and after a comma, continues the stamp's open
    // object: {"a":1} gives ,"a":1}, and empty fields give just the closing brace.
    std::string tail = "," + dump(fields).substr(1);
    if (tail.size() <= TimelineRecorder::lineBytes) return tail;
    // Past lineBytes (131072) only the fields' length stays, so a 200000-byte tail becomes
    // ,"fieldsCut":200000}.
    return ",\"fieldsCut\":" + std::to_string(tail.size()) + "}";
}

// All of `text`, unless the file cannot take it any more.
bool writeWhole(int fd, const std::string& text) {
    // A short write is continued from where it stopped and an interrupted one is retried. A zero
    // or failed write ends the loop with false.
    std::size_t done = 0;
    while (done < text.size()) {
        const auto written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::unique_ptr<TimelineRecorder> TimelineRecorder::open(Settings settings, std::string& problem) {
    int file = -1;
    // Without a file, no descriptor is opened and file stays -1, which every later step checks.
    if (settings.file) {
        file = openTimelineFile(*settings.file, problem);
        if (file < 0) return nullptr;
    }
    return std::unique_ptr<TimelineRecorder>(new TimelineRecorder(std::move(settings), file));
}

TimelineRecorder::TimelineRecorder(Settings settings, int file) : settings(std::move(settings)), file(file) {
    if (file >= 0) writer = std::thread([this] { writeLines(); });
}

TimelineRecorder::~TimelineRecorder() {
    stopWriter();
    // The writer is joined before the descriptor is closed, so it never writes to a closed one.
    if (file >= 0) ::close(file);
}

void TimelineRecorder::record(std::string_view kind, platform::JsonValue fields,
                              const std::optional<platform::UUID>& uuid) {
    record(kind, std::move(fields), uuid, std::nullopt);
}

void TimelineRecorder::recordSpan(std::string_view kind, platform::JsonValue fields,
                                  const std::optional<platform::UUID>& uuid,
                                  std::chrono::steady_clock::time_point began) {
    record(kind, std::move(fields), uuid, began);
}

void TimelineRecorder::record(std::string_view kind, platform::JsonValue fields,
                              const std::optional<platform::UUID>& uuid,
                              std::optional<std::chrono::steady_clock::time_point> began) {
    // Fields that are not an object are replaced by an empty one. The names the stamp writes are
    // then erased, so an event cannot carry a second t, kind or similar key.
    if (!fields.is_object()) fields = platform::JsonValue::object();
    for (const char* own : {"t", "queue", "kind", "uuid", "ended", "fieldsCut"}) fields.erase(own);
    const std::string call = uuid ? uuid->uuidString() : std::string();
    // Most of the work is done before the lock is taken.
    const bool wanted = file >= 0 || settings.keepEvents;
    std::string tail = wanted ? tailOf(fields) : std::string();
    const std::string queue = wanted && settings.currentQueue ? settings.currentQueue() : std::string();
    platform::MutexLock lock(mutex);
    warnings.observe(kind, call, fields);
    if (wanted) append(kind, queue, call, std::move(tail), began, lock);
}

std::int64_t TimelineRecorder::micros(std::chrono::steady_clock::time_point at) const {
    return std::chrono::duration_cast<std::chrono::microseconds>(at - start).count();
}

void TimelineRecorder::append(std::string_view kind, const std::string& queue, const std::string& call,
                              std::string tail, std::optional<std::chrono::steady_clock::time_point> began,
                              platform::MutexLock& lock) {
    // After finish, events add nothing to the file or to the kept lines.
    if (finished) return;
    // Stamped under the lock: the lines are in the order recorded, and those
    // without a beginning of their own in time order.
    const std::int64_t now = micros(std::chrono::steady_clock::now());
    // A span is stamped at its beginning and carries its end in "ended". For example, began 1200
    // µs after start and recorded at 1500 gives t 1200 and ended 1500; min keeps t from passing
    // now.
    const std::int64_t t = began ? std::min(micros(*began), now) : now;
    std::string line = "{\"t\":" + std::to_string(t) + ",\"queue\":" + dump(platform::JsonValue(queue)) +
                       ",\"kind\":" + dump(platform::JsonValue(std::string(kind)));
    if (!call.empty()) line += ",\"uuid\":\"" + call + "\"";
    if (began) line += ",\"ended\":" + std::to_string(now);
    line += tail;
    if (file >= 0) {
        // A flood waits for the writer rather than growing without bound.
        while (pendingSize > 0 && pendingSize + line.size() + 1 > pendingBytes && !stopping) {
            lock.wait(pendingChanged);
        }
        pendingSize += line.size() + 1;
        mostPending = std::max(mostPending, pendingSize);
        // With keepEvents the line is copied, since keep still needs it; otherwise it is moved.
        pending.push_back(settings.keepEvents ? line + '\n' : std::move(line) + '\n');
        pendingChanged.notify_all();
    }
    if (settings.keepEvents) keep(t, std::move(line));
}

void TimelineRecorder::keep(std::int64_t t, std::string line) {
    // Kept as their text, a fraction of the memory of the values, in order of
    // time: an event stamped when it began goes in before those since.
    auto at = kept.end();
    while (at != kept.begin() && std::prev(at)->t > t) --at;
    keptSize += line.size();
    kept.insert(at, {t, std::move(line)});
    while (kept.size() > keptLimit || (keptSize > keptBytes && kept.size() > 1)) {
        keptSize -= kept.front().text.size();
        kept.pop_front();
    }
}

void TimelineRecorder::writeLines() {
    bool writable = true;
    platform::MutexLock lock(mutex);
    for (;;) {
        while (pending.empty() && !stopping) lock.wait(pendingChanged);
        if (pending.empty()) return;
        std::deque<std::string> batch;
        // The batch is swapped out and written without the lock, so recorders can keep appending
        // meanwhile. pendingSize still counts the batch until its write ends.
        batch.swap(pending);
        lock.unlock();
        std::string text;
        for (const auto& line : batch) text += line;
        // A file that failed once (a full disk) takes no more; the run goes on.
        if (writable) writable = writeWhole(file, text);
        lock.lock();
        // This is decremented even when nothing was written, so after a failed write, recorders
        // waiting for room are still woken and never wait forever.
        pendingSize -= text.size();
        pendingChanged.notify_all();
    }
}

void TimelineRecorder::stopWriter() {
    // There is no writer when there is no file, and none after a first join, so the destructor
    // after finish does nothing here.
    if (!writer.joinable()) return;
    {
        platform::MutexLock lock(mutex);
        stopping = true;
        pendingChanged.notify_all();
    }
    writer.join();
}

std::size_t TimelineRecorder::mostPendingBytes() const {
    platform::MutexLock lock(mutex);
    return mostPending;
}

platform::JsonValue TimelineRecorder::events() const {
    platform::MutexLock lock(mutex);
    platform::JsonValue all = platform::JsonValue::array();
    // Each kept text is parsed back into a value on every call.
    for (const auto& line : kept) all.push_back(platform::JsonValue::parse(line.text));
    return all;
}

std::vector<TimelineWarning> TimelineRecorder::finish() {
    // The queue name is asked for before the lock, as in record.
    const std::string queue = settings.currentQueue ? settings.currentQueue() : std::string();
    std::vector<TimelineWarning> found;
    {
        platform::MutexLock lock(mutex);
        found = warnings.warnings();
        // A second call answers the warnings as they stand now, without another summary line.
        if (finished) return found;
        platform::JsonValue list = platform::JsonValue::array();
        for (const auto& warning : found) {
            platform::JsonValue item = {{"kind", warning.kind}, {"message", warning.message}};
            if (warning.uuid) item["uuid"] = *warning.uuid;
            list.push_back(std::move(item));
        }
        append(platform::timelinekind::summary, queue, std::string(), ",\"warnings\":" + dump(list) + "}",
               std::nullopt, lock);
        finished = true;
    }
    stopWriter();
    return found;
}

std::string warningsReport(const std::vector<TimelineWarning>& warnings) {
    std::string report;
    for (const auto& warning : warnings) report += "softphone: warning: " + warning.message + "\n";
    return report;
}

}  // namespace timeline
