// The transforms over one 64 KiB chunk, the size a run reads and writes at a
// time, next to memcpy of the same amount in the same run as the yardstick:
// the byte rules are meant to cost about what copying the chunk costs.
#include "bench/ChunkBuffers.h"
#include "bench/Recorder.h"
#include "bench/Summary.h"
#include "cipher/ByteRuleVariants.h"
#include "cipher/ByteRules.h"
#include "cipher/Rc4.h"

#include <benchmark/benchmark.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench {

namespace {

void Report(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kChunk));
}

void BM_Memcpy(benchmark::State& state)
{
    const Chunk src = Filled(1);
    const Chunk dst;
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
void InPlace(benchmark::State& state, void (*rule)(std::uint8_t*, std::size_t) noexcept)
{
    const Chunk buf = Filled(2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(buf.data());
        rule(buf.data(), kChunk);
        benchmark::ClobberMemory();
    }
    Report(state);
}

void Xor(benchmark::State& state, void (*rule)(std::uint8_t*, const std::uint8_t*, std::size_t) noexcept)
{
    const Chunk buf = Filled(3);
    const Chunk key = Filled(4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(buf.data());
        benchmark::DoNotOptimize(key.data());
        rule(buf.data(), key.data(), kChunk);
        benchmark::ClobberMemory();
    }
    Report(state);
}

void BM_Rc4(benchmark::State& state)
{
    const Chunk buf = Filled(5);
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

#if defined(__x86_64__) || defined(__i386__)
// XOR's own traffic with nothing computed: per 64 bytes a load of the buffer
// and one of the key, and the buffer's bytes stored back where they were.
// memcpy reads one stream and writes one, XOR reads a second; where the
// caches set the pace, this is what the three streams cost before any xor
// is done. Whole 64-byte steps only: it runs on the chunk. The empty asm
// keeps the key's load, whose value goes nowhere, and the store of bytes
// just loaded, which the compiler would otherwise drop.
__attribute__((target("avx512f"))) void ThreeStreamsAvx512(std::uint8_t* buf, const std::uint8_t* key,
                                                           std::size_t n) noexcept
{
    for (std::size_t k = 0; k + 64 <= n; k += 64) {
        __m512i a = _mm512_loadu_si512(buf + k);
        const __m512i b = _mm512_loadu_si512(key + k);
        asm volatile("" : "+v"(a) : "v"(b));
        _mm512_storeu_si512(buf + k, a);
    }
}

// The same in two 32-byte halves, as the AVX2 XOR loop goes.
__attribute__((target("avx2"))) void ThreeStreamsAvx2(std::uint8_t* buf, const std::uint8_t* key,
                                                      std::size_t n) noexcept
{
    auto* p = reinterpret_cast<__m256i*>(buf);
    const auto* q = reinterpret_cast<const __m256i*>(key);
    for (std::size_t k = 0; k + 64 <= n; k += 64, p += 2, q += 2) {
        __m256i a0 = _mm256_loadu_si256(p);
        __m256i a1 = _mm256_loadu_si256(p + 1);
        const __m256i b0 = _mm256_loadu_si256(q);
        const __m256i b1 = _mm256_loadu_si256(q + 1);
        asm volatile("" : "+x"(a0), "+x"(a1) : "x"(b0), "x"(b1));
        _mm256_storeu_si256(p, a0);
        _mm256_storeu_si256(p + 1, a1);
    }
}
#endif

BENCHMARK(BM_Memcpy);
BENCHMARK_CAPTURE(InPlace, dispatched, cipher::InvertBytes)->Name("BM_Invert");
BENCHMARK_CAPTURE(InPlace, dispatched, cipher::CycleBytes)->Name("BM_Cycle");
BENCHMARK_CAPTURE(Xor, dispatched, cipher::XorBytes)->Name("BM_Xor");
BENCHMARK(BM_Rc4);

// What a byte rule may take against memcpy's time on a processor with
// AVX2; without AVX2 the ratio is only shown. Invert reads and writes each
// byte once, as memcpy does; Cycle adds its shuffles and XOR a second
// stream read.
double TargetRatio(const std::string& name)
{
    return name.starts_with("BM_Invert") ? 1.0 : 1.1;
}

} // namespace

// Each variant the processor runs, apart from the dispatch, to show which
// one pays: BM_Invert/avx2 and so on; and XOR's three-stream floor, at the
// width the dispatched XOR uses.
void RegisterByteRuleVariants()
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        benchmark::RegisterBenchmark("BM_ThreeStreams", Xor, ThreeStreamsAvx512);
    else if (__builtin_cpu_supports("avx2"))
        benchmark::RegisterBenchmark("BM_ThreeStreams", Xor, ThreeStreamsAvx2);
#endif
    for (const cipher::detail::ByteRuleVariant& v : cipher::detail::ByteRuleVariants()) {
        if (!v.supported)
            continue;
        const std::string suffix = std::string("/") + v.name;
        benchmark::RegisterBenchmark(("BM_Invert" + suffix).c_str(), InPlace, v.invert);
        benchmark::RegisterBenchmark(("BM_Cycle" + suffix).c_str(), InPlace, v.cycle);
        benchmark::RegisterBenchmark(("BM_Xor" + suffix).c_str(), Xor, v.xorBytes);
    }
}

void SummariseByteLoops(const RecordingReporter& recorded)
{
    std::map<std::string, double> ns;
    for (const auto& [name, kept] : recorded.kept)
        ns[name] = kept.time;
    const auto memcpyTime = ns.find("BM_Memcpy");
    if (memcpyTime == ns.end() || memcpyTime->second <= 0)
        return;
    const bool wide = __builtin_cpu_supports("avx2") != 0;
    std::printf("\nTime per 64 KiB chunk against memcpy (%.0f ns); dispatched variant: %s\n", memcpyTime->second,
                cipher::detail::DispatchedByteRules().name);
    for (const auto& [name, time] : ns) {
        const bool byteLoop =
            name.starts_with("BM_Invert") || name.starts_with("BM_Cycle") || name.starts_with("BM_Xor");
        if (!byteLoop)
            continue;
        const double ratio = time / memcpyTime->second;
        const bool dispatched = name.find('/') == std::string::npos;
        std::printf("  %-22s %6.2fx memcpy", name.c_str(), ratio);
        const double target = TargetRatio(name);
        if (dispatched && wide)
            std::printf("   target <= %.2fx: %s", target, ratio <= target ? "met" : "MISSED");
        std::printf("\n");
        if (dispatched)
            AddToSummary("byte loop " + name.substr(3) + " (" + cipher::detail::DispatchedByteRules().name +
                             "), time vs memcpy",
                         ratio, wide ? Goal::AtMost : Goal::None, target, "64 KiB chunk");
    }

    // Shown beside the target rather than as one: how much of XOR's distance
    // from memcpy is the third stream's.
    const auto floorTime = ns.find("BM_ThreeStreams");
    const auto xorTime = ns.find("BM_Xor");
    if (floorTime == ns.end() || floorTime->second <= 0)
        return;
    const double floorRatio = floorTime->second / memcpyTime->second;
    std::printf("  %-22s %6.2fx memcpy   (2 loads + 1 store per 64 bytes, nothing computed)\n", "BM_ThreeStreams",
                floorRatio);
    AddToSummary("three-stream floor of XOR, time vs memcpy", floorRatio, Goal::None, 0,
                 "64 KiB chunk, 2 loads + 1 store per 64 B");
    if (xorTime != ns.end())
        AddToSummary("byte loop Xor (" + std::string(cipher::detail::DispatchedByteRules().name) +
                         "), time vs three-stream floor",
                     xorTime->second / floorTime->second, Goal::None, 0, "64 KiB chunk");
}

} // namespace bench
