// Scanning a full receive buffer of noise must stay linear in its size: a scanner that copies or
// zeroes a whole block at every position turns this into seconds.
#include "foundation/framescanner.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kReceiveBufferSize = 409600;

std::vector<uint8_t> Noise(int size)
{
    std::mt19937 rng(409600);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    for (uint8_t& b : data) {
        b = static_cast<uint8_t>(byte(rng));
    }
    return data;
}

void BM_FindYmodemBlock8KInNoise(benchmark::State& state)
{
    const std::vector<uint8_t> data = Noise(static_cast<int>(state.range(0)));
    std::vector<uint8_t> frame(kYmodemBlock8KSize);
    for (auto _ : state) {
        int remaining = 0;
        const int result = FindYmodemBlock8K(data.data(), static_cast<int>(data.size()), frame.data(), &remaining);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(remaining);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_FindYmodemBlock8KInNoise)->Arg(kReceiveBufferSize / 4)->Arg(kReceiveBufferSize);

BENCHMARK_MAIN();
