// The transforms over one 64 KiB chunk, the size a run reads and writes at a
// time, next to memcpy of the same amount in the same run as the yardstick:
// the byte rules are meant to cost about what copying the chunk costs.
#include "cipher/ByteRules.h"
#include "cipher/Rc4.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kChunk = 65536;

std::vector<std::uint8_t> Filled(std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(kChunk);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

void Report(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kChunk));
}

void BM_Memcpy(benchmark::State& state)
{
    const std::vector<std::uint8_t> src = Filled(1);
    std::vector<std::uint8_t> dst(kChunk);
    for (auto _ : state) {
        benchmark::DoNotOptimize(src.data());
        std::memcpy(dst.data(), src.data(), kChunk);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    Report(state);
}

// The in-place rules run over the same buffer again and again; each is its
// own inverse, so the contents just alternate and stay representative.
template <void (*Rule)(std::uint8_t*, std::size_t) noexcept>
void BM_InPlace(benchmark::State& state)
{
    std::vector<std::uint8_t> buf = Filled(2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(buf.data());
        Rule(buf.data(), kChunk);
        benchmark::ClobberMemory();
    }
    Report(state);
}

void BM_Xor(benchmark::State& state)
{
    std::vector<std::uint8_t> buf = Filled(3);
    const std::vector<std::uint8_t> key = Filled(4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(buf.data());
        benchmark::DoNotOptimize(key.data());
        cipher::XorBytes(buf.data(), key.data(), kChunk);
        benchmark::ClobberMemory();
    }
    Report(state);
}

void BM_Rc4(benchmark::State& state)
{
    std::vector<std::uint8_t> buf = Filled(5);
    const std::vector<std::uint8_t> key = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                           0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10};
    // One key schedule, then the stream runs on chunk after chunk as in a run.
    Rc4Init(key.data(), static_cast<std::uint32_t>(key.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(buf.data());
        Rc4XorBytes(buf.data(), kChunk);
        benchmark::ClobberMemory();
    }
    Report(state);
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_InPlace<cipher::InvertBytes>)->Name("BM_Invert");
BENCHMARK(BM_InPlace<cipher::CycleBytes>)->Name("BM_Cycle");
BENCHMARK(BM_Xor);
BENCHMARK(BM_Rc4);

} // namespace

BENCHMARK_MAIN();
