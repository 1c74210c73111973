// Saving and reading back recordings of 1, 10 and 50 MiB through the
// commands, on the real file system, with the memory each holds above what
// the process held before it started.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "bench/recordings/heap_meter.h"
#include "bench/recordings/recording_data.h"
#include "call_service/call_service_plugin.h"
#include "linux_host/system/journal_logger.h"
#include "linux_host/system/posix_file_manager.h"
#include "platform/platform.h"
#include "recordings/base64.h"

namespace {

// The machine is shared; the fastest run is the one least disturbed.
double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

namespace fs = std::filesystem;

// A service call that can be answered again and again and keeps nothing but
// whether the last answer was a resolve.
class ReusableCall : public platform::ServiceCall {
public:
    explicit ReusableCall(platform::JsonValue options) : callOptions(std::move(options)) {}
    const platform::JsonValue& options() const override { return callOptions; }
    void resolve(platform::ResultObject result) override {
        resolved = true;
        answerSize = result.contains("url") ? result["url"].get_ref<const std::string&>().size() : 0;
    }
    void reject(const std::string& message) override {
        resolved = false;
        rejection = message;
    }

    bool resolved = false;
    std::size_t answerSize = 0;
    std::string rejection;

private:
    platform::JsonValue callOptions;
};

// The bridge's work queue, reduced to running each item at once on the
// benchmark's own thread: the figures are the commands' alone, with no hop
// to another thread in them.
class InlineWorkQueue final : public platform::DispatchQueue {
public:
    void async(platform::DispatchWork work) override {
        running = true;
        work();
        running = false;
    }
    void asyncAfter(platform::Seconds, platform::DispatchWork work) override { async(std::move(work)); }
    bool isCurrent() const override { return running; }
    std::string label() const override { return "bench work"; }

private:
    bool running = false;
};

// One service on a temporary Application Support directory, logging to a
// descriptor nobody reads. Commands run on its work queue, as the bridge
// runs them.
class Store {
public:
    Store() {
        char pattern[] = "/tmp/softphone-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        files = std::make_unique<linux_host::PosixFileManager>(root.string());
        null = std::fopen("/dev/null", "w");
        loggers = std::make_unique<linux_host::JournalLoggerFactory>(false, linux_host::LogDestination::standardError,
                                                                     fileno(null));
        platform::PlatformServices services;
        services.loggers = loggers.get();
        services.fileManager = files.get();
        installed = std::make_unique<platform::ScopedPlatformServices>(services);
        service = std::make_shared<call_service::CallServicePlugin>();
        service->attach({}, workQueue);
    }

    void perform(const std::string& method, const std::shared_ptr<platform::ServiceCall>& call) {
        workQueue->async([&] { service->perform(method, call); });
    }
    ~Store() {
        service.reset();
        installed.reset();
        std::fclose(null);
        fs::remove_all(root);
    }

private:
    std::shared_ptr<InlineWorkQueue> workQueue = std::make_shared<InlineWorkQueue>();
    std::shared_ptr<call_service::CallServicePlugin> service;
    fs::path root;
    std::unique_ptr<linux_host::PosixFileManager> files;
    std::FILE* null = nullptr;
    std::unique_ptr<linux_host::JournalLoggerFactory> loggers;
    std::unique_ptr<platform::ScopedPlatformServices> installed;
};

void setMemoryCounters(benchmark::State& state, std::size_t heapPeak, std::size_t residentPeak) {
    constexpr double mebibyte = 1024.0 * 1024.0;
    state.counters["heap_peak_MiB"] = static_cast<double>(heapPeak) / mebibyte;
    state.counters["rss_peak_MiB"] = static_cast<double>(residentPeak) / mebibyte;
}

void BM_SaveRecording(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
    Store store;
    auto call = std::make_shared<ReusableCall>(platform::JsonValue{{"filename", "call1"}, {"data", bench::recordingBase64(size)}});
    std::size_t heapPeak = 0;
    std::size_t residentPeak = 0;
    for (auto _ : state) {
        bench::HeapMeter::reset();
        bench::ResidentSetMeter::reset();
        store.perform("saveRecording", call);
        heapPeak = std::max(heapPeak, bench::HeapMeter::peakAboveReset());
        residentPeak = std::max(residentPeak, bench::ResidentSetMeter::peakAboveReset());
        if (!call->resolved) state.SkipWithError(call->rejection.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    setMemoryCounters(state, heapPeak, residentPeak);
}
BENCHMARK(BM_SaveRecording)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

void BM_ReadRecording(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
    Store store;
    {
        auto save = std::make_shared<ReusableCall>(platform::JsonValue{{"filename", "call1"}, {"data", bench::recordingBase64(size)}});
        store.perform("saveRecording", save);
    }
    auto call = std::make_shared<ReusableCall>(platform::JsonValue{{"filename", "call1"}});
    const std::size_t urlSize = std::string_view("data:audio/mp4;base64,").size() + recordings::base64Length(size);
    std::size_t heapPeak = 0;
    std::size_t residentPeak = 0;
    for (auto _ : state) {
        bench::HeapMeter::reset();
        bench::ResidentSetMeter::reset();
        store.perform("getRecordingFileUrl", call);
        heapPeak = std::max(heapPeak, bench::HeapMeter::peakAboveReset());
        residentPeak = std::max(residentPeak, bench::ResidentSetMeter::peakAboveReset());
        if (!call->resolved || call->answerSize != urlSize) {
            state.SkipWithError("the answer is not the whole recording");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    setMemoryCounters(state, heapPeak, residentPeak);
}
BENCHMARK(BM_ReadRecording)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

}  // namespace
