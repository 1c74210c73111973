// What keeping a timeline costs the code that records on it: nothing but a
// pointer test when the run keeps none (no allocation at all), the price of
// one event when it does, written to a file as --timeline writes it, and what
// a page's long console line (16 KiB, 1 MiB) costs the thread that logs it (the main loop),
// beside the former recorder that wrote and flushed each line whole on the
// caller's thread.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "linux_host/system/page_console.h"
#include "platform/mutex.h"
#include "platform/platform.h"
#include "platform/timeline.h"
#include "timeline/timeline_recorder.h"

namespace {
std::atomic<long> allocations{0};

// Out of line, so that the compiler does not pair a free it sees with a new it sees.
[[gnu::noinline]] void* countedAllocate(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
[[gnu::noinline]] void release(void* memory) noexcept { std::free(memory); }
}  // namespace

// Every allocation of the process is counted, so the disabled case can show none.
void* operator new(std::size_t size) { return countedAllocate(size); }
void operator delete(void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }

namespace {

// The shape of the busiest event: a page's call.
void recordACall(std::uint64_t id) {
    platform::recordOnTimeline(platform::timelinekind::pageCall, [&] {
        return platform::JsonValue{{"id", id},
                                   {"service", "CallService"},
                                   {"method", "isServiceRunning"},
                                   {"options", platform::JsonValue::object()}};
    });
}

void RecordWithoutATimeline(benchmark::State& state) {
    platform::ScopedPlatformServices installed({});
    const long before = allocations.load();
    std::uint64_t id = 0;
    for (auto _ : state) recordACall(++id);
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
}
BENCHMARK(RecordWithoutATimeline);

void RecordToAFile(benchmark::State& state) {
    std::string problem;
    auto recorder = timeline::TimelineRecorder::open({std::filesystem::path("/dev/null"), false,
                                                      [] { return std::string("main"); }},
                                                     problem);
    if (!recorder) {
        state.SkipWithError(problem.c_str());
        return;
    }
    platform::PlatformServices services;
    services.timeline = recorder.get();
    platform::ScopedPlatformServices installed(services);
    const long before = allocations.load();
    std::uint64_t id = 0;
    for (auto _ : state) recordACall(++id);
    state.counters["allocations/event"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(RecordToAFile);

// The recorder as it was: the whole line formatted, written and flushed by
// the caller, under one lock. Kept here only to be measured against.
class FormerRecorder final : public platform::Timeline {
public:
    explicit FormerRecorder(std::FILE* file) : file(file) {}
    void record(std::string_view kind, platform::JsonValue fields, const std::optional<platform::UUID>&) override {
        const std::string tail = "," + fields.dump(-1, ' ', false, platform::JsonValue::error_handler_t::replace).substr(1);
        platform::MutexLock lock(mutex);
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        std::string line = "{\"t\":" + std::to_string(micros) + ",\"queue\":\"main\",\"kind\":\"" +
                           std::string(kind) + "\"" + tail + "\n";
        std::fwrite(line.data(), 1, line.size(), file);
        std::fflush(file);
    }

private:
    std::FILE* file;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    platform::Mutex mutex;
};

// A file in a folder of the run's own, emptied now and then outside the
// timing so that the former recorder's mebibytes do not fill the disk.
struct ScratchFile {
    ScratchFile() {
        char folder[] = "/tmp/timeline-bench-XXXXXX";
        if (::mkdtemp(folder)) path = std::filesystem::path(folder) / "timeline.jsonl";
    }
    ~ScratchFile() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path.parent_path(), ignored);
    }
    void empty() const { ::truncate(path.c_str(), 0); }
    std::filesystem::path path;
};

// Lines of the benchmark's argument's length.
template <class Log>
void logLines(benchmark::State& state, const ScratchFile& scratch, Log&& log) {
    const std::string line(static_cast<std::size_t>(state.range(0)), 'x');
    std::size_t logged = 0;
    for (auto _ : state) {
        log(line);
        if (++logged % 64 == 0) {
            state.PauseTiming();
            scratch.empty();
            state.ResumeTiming();
        }
    }
}

// A console event as the page console records it: {level, line}.
void recordConsoleLine(const std::string& line) {
    platform::recordOnTimeline(platform::timelinekind::console,
                               [&] { return platform::JsonValue{{"level", "log"}, {"line", line}}; });
}

// Before: the line whole on the timeline, written and flushed by the thread that logged it.
void ConsoleLineFormerRecorder(benchmark::State& state) {
    ScratchFile scratch;
    std::FILE* file = std::fopen(scratch.path.c_str(), "w");
    if (!file) {
        state.SkipWithError("no scratch file");
        return;
    }
    FormerRecorder recorder(file);
    platform::PlatformServices services;
    services.timeline = &recorder;
    platform::ScopedPlatformServices installed(services);
    logLines(state, scratch, recordConsoleLine);
    std::fclose(file);
}
BENCHMARK(ConsoleLineFormerRecorder)->Arg(16 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);

// After: cut at 16 KiB as the page console cuts it, handed to the writer
// thread; at 16 KiB (nothing cut) what handing over changes alone.
void ConsoleLineRecorder(benchmark::State& state) {
    ScratchFile scratch;
    std::string problem;
    auto recorder = timeline::TimelineRecorder::open({scratch.path, false, {}}, problem);
    if (!recorder) {
        state.SkipWithError(problem.c_str());
        return;
    }
    platform::PlatformServices services;
    services.timeline = recorder.get();
    platform::ScopedPlatformServices installed(services);
    logLines(state, scratch, [](const std::string& line) {
        recordConsoleLine(line.size() <= linux_host::PageConsole::keptLineBytes
                              ? line
                              : line.substr(0, linux_host::PageConsole::keptLineBytes) + "… (more bytes)");
    });
    recorder->finish();
}
BENCHMARK(ConsoleLineRecorder)->Arg(16 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
