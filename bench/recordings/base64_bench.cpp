// Base64 of a 50 MiB recording against the floor every decoder and encoder
// stands on: copying the same bytes into a buffer allocated fresh, whose page
// faults cost about as much as a good decoder's work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "recordings/base64.h"

namespace {

// The machine is shared; the fastest run is the one least disturbed.
double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

constexpr std::size_t size = 50u << 20;

const std::vector<std::uint8_t>& recording() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> made(size);
        std::uint64_t state = 0x9E3779B97F4A7C15ULL;
        for (auto& byte : made) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = static_cast<std::uint8_t>(state);
        }
        return made;
    }();
    return bytes;
}

// 50 MiB of base64 text, clean or wrapped into 76-character lines.
const std::string& text(bool wrapped) {
    static const std::string clean = [] {
        std::string out;
        recordings::appendBase64(recording(), out);
        out.resize(size);
        return out;
    }();
    static const std::string lines = [] {
        std::string out;
        for (std::size_t i = 0; out.size() < size; i += 76) out += clean.substr(i, 76) + "\r\n";
        out.resize(size / 78 * 78);
        return out;
    }();
    return wrapped ? lines : clean;
}

void BM_MemcpyIntoFreshBuffer(benchmark::State& state) {
    const auto& source = recording();
    for (auto _ : state) {
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[source.size()]);
        std::memcpy(copy.get(), source.data(), source.size());
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_MemcpyIntoFreshBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

void BM_DecodeBase64(benchmark::State& state) {
    const std::string& input = text(state.range(0) != 0);
    for (auto _ : state) {
        auto decoded = recordings::decodeBase64(input);
        benchmark::DoNotOptimize(decoded->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.SetLabel(state.range(0) ? "wrapped in lines" : "clean");
}
BENCHMARK(BM_DecodeBase64)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

void BM_EncodeBase64(benchmark::State& state) {
    const auto& input = recording();
    for (auto _ : state) {
        std::string encoded;
        recordings::appendBase64(input, encoded);
        benchmark::DoNotOptimize(encoded.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_EncodeBase64)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

}  // namespace
