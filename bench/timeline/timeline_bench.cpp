// What keeping a timeline costs the code that records on it: nothing but a
// pointer test when the run keeps none (no allocation at all), and the price
// of one event when it does, written to a file as --timeline writes it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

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

}  // namespace

BENCHMARK_MAIN();
