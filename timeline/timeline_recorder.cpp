#include "timeline/timeline_recorder.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace timeline {
namespace {

// Invalid UTF-8 in a name the page sent must not cost the whole line.
std::string dump(const platform::JsonValue& value) {
    return value.dump(-1, ' ', false, platform::JsonValue::error_handler_t::replace);
}

}  // namespace

std::unique_ptr<TimelineRecorder> TimelineRecorder::open(Settings settings, std::string& problem) {
    std::FILE* file = nullptr;
    if (settings.file) {
        file = std::fopen(settings.file->c_str(), "w");
        if (!file) {
            problem = "cannot write the timeline to " + settings.file->string() + ": " + std::strerror(errno);
            return nullptr;
        }
    }
    return std::unique_ptr<TimelineRecorder>(new TimelineRecorder(std::move(settings), file));
}

TimelineRecorder::TimelineRecorder(Settings settings, std::FILE* file) : settings(std::move(settings)), file(file) {}

TimelineRecorder::~TimelineRecorder() {
    if (file) std::fclose(file);
}

void TimelineRecorder::record(std::string_view kind, platform::JsonValue fields,
                              const std::optional<platform::UUID>& uuid) {
    if (!fields.is_object()) fields = platform::JsonValue::object();
    for (const char* own : {"t", "queue", "kind", "uuid"}) fields.erase(own);
    const std::string call = uuid ? uuid->uuidString() : std::string();
    // Most of the work is done before the lock is taken.
    const bool wanted = file || settings.keepEvents;
    const std::string tail = !wanted ? std::string() : fields.empty() ? std::string("}") : "," + dump(fields).substr(1);
    const std::string queue = wanted && settings.currentQueue ? settings.currentQueue() : std::string();
    platform::MutexLock lock(mutex);
    warnings.observe(kind, call, fields);
    if (wanted) append(kind, queue, call, tail);
}

void TimelineRecorder::append(std::string_view kind, const std::string& queue, const std::string& call,
                              const std::string& tail) {
    if (finished) return;
    // Stamped under the lock: the file's lines are in time order.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    std::string line = "{\"t\":" + std::to_string(micros) + ",\"queue\":" + dump(platform::JsonValue(queue)) +
                       ",\"kind\":" + dump(platform::JsonValue(std::string(kind)));
    if (!call.empty()) line += ",\"uuid\":\"" + call + "\"";
    line += tail;
    if (file) {
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), file);
        std::fflush(file);
        line.pop_back();
    }
    if (!settings.keepEvents) return;
    // Kept as their text, a fraction of the memory of the values.
    if (kept.size() == keptLimit) kept.pop_front();
    kept.push_back(std::move(line));
}

platform::JsonValue TimelineRecorder::events() const {
    platform::MutexLock lock(mutex);
    platform::JsonValue all = platform::JsonValue::array();
    for (const auto& line : kept) all.push_back(platform::JsonValue::parse(line));
    return all;
}

std::vector<TimelineWarning> TimelineRecorder::finish() {
    const std::string queue = settings.currentQueue ? settings.currentQueue() : std::string();
    platform::MutexLock lock(mutex);
    const auto found = warnings.warnings();
    if (finished) return found;
    platform::JsonValue list = platform::JsonValue::array();
    for (const auto& warning : found) {
        platform::JsonValue item = {{"kind", warning.kind}, {"message", warning.message}};
        if (warning.uuid) item["uuid"] = *warning.uuid;
        list.push_back(std::move(item));
    }
    append(platform::timelinekind::summary, queue, std::string(), ",\"warnings\":" + dump(list) + "}");
    finished = true;
    return found;
}

std::string warningsReport(const std::vector<TimelineWarning>& warnings) {
    std::string report;
    for (const auto& warning : warnings) report += "softphone: warning: " + warning.message + "\n";
    return report;
}

}  // namespace timeline
