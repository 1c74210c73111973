// Base64 of a 50 MiB recording against the floors its decoder and encoder
// stand on: copying the same bytes into a buffer allocated fresh, whose page
// faults cost about as much as a good decoder's work (the encoder's output,
// the data URL, is such a buffer), and copying them a piece at a time through
// one small buffer, as a save now decodes them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/recordings/recording_data.h"
#include "recordings/base64.h"

namespace {

// The machine is shared; the fastest run is the one least disturbed.
double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

constexpr std::size_t size = 50u << 20;

const std::vector<std::uint8_t>& recording() {
    static const std::vector<std::uint8_t> bytes = bench::recordingBytes(size);
    return bytes;
}

// 50 MiB of base64 text, clean or wrapped into 76-character lines.
const std::string& text(bool wrapped) {
    static const std::string clean = [] {
        std::string out;
        recordings::appendBase64(recording(), out);
        out.resize(size);
        bench::refuseRepeatingText(out);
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

void BM_MemcpyThroughPieceBuffer(benchmark::State& state) {
    const auto& source = recording();
    constexpr std::size_t piece = recordings::base64DecodePieceLength / 4 * 3;
    for (auto _ : state) {
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[piece]);
        for (std::size_t at = 0; at < source.size(); at += piece) {
            std::memcpy(buffer.get(), source.data() + at, std::min(piece, source.size() - at));
            benchmark::DoNotOptimize(buffer.get());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_MemcpyThroughPieceBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

// The check a save makes before it writes anything.
void BM_CheckBase64(benchmark::State& state) {
    const std::string& input = text(state.range(0) != 0);
    for (auto _ : state) {
        auto size = recordings::decodedBase64Size(input);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.SetLabel(state.range(0) ? "wrapped in lines" : "clean");
}
BENCHMARK(BM_CheckBase64)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

// Decoded a piece at a time into the decoder's own small buffer, as a save
// does; the sink only looks at each piece.
void BM_DecodeBase64(benchmark::State& state) {
    const std::string& input = text(state.range(0) != 0);
    const platform::ByteSink sink = [](std::span<const std::uint8_t> piece) -> std::optional<platform::Error> {
        benchmark::DoNotOptimize(piece.data());
        benchmark::ClobberMemory();
        return std::nullopt;
    };
    for (auto _ : state) {
        auto error = recordings::decodeBase64(input, sink);
        benchmark::DoNotOptimize(error);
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
