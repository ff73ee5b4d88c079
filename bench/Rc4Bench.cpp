// The RC4 stream over one 64 KiB chunk against OpenSSL's RC4(), the usual
// yardstick for a fast RC4, on each core in turn. The goal is at most 0.8
// times OpenSSL's time on every one.
// OpenSSL 3 marks its RC4 calls deprecated; the older API level is asked for
// in this file alone (see CMakeLists.txt).
#include "bench/ChunkBuffers.h"
#include "bench/Recorder.h"
#include "bench/Summary.h"
#include "cipher/Rc4.h"

#include <benchmark/benchmark.h>
#include <openssl/rc4.h>

#include <sched.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

namespace {
constexpr double kTargetRatio = 0.8;

const std::uint8_t kKey[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                               0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10};

// OpenSSL's key on a cache line of its own, as ours is, so that neither
// side gains from where the stack happens to put it.
struct alignas(64) TOpensslKey {
    RC4_KEY key;
};

void Report(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kChunk));
}

void BM_Rc4Openssl(benchmark::State& state)
{
    const Chunk buf = Filled(5);
    TOpensslKey k;
    RC4_set_key(&k.key, sizeof kKey, kKey);
    for (auto _ : state) {
        benchmark::DoNotOptimize(buf.data());
        RC4(&k.key, kChunk, buf.data(), buf.data());
        benchmark::ClobberMemory();
    }
    Report(state);
}

// Keeps the calling thread on one core while it lives, then gives it back
// the cores it had. The two cores of a shared machine need not be alike (a
// neighbour's load, a sibling thread, another clock), so each is measured.
class PinnedTo {
public:
    explicit PinnedTo(int cpu)
    {
        CPU_ZERO(&before_);
        if (sched_getaffinity(0, sizeof before_, &before_) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~PinnedTo()
    {
        if (pinned_)
            sched_setaffinity(0, sizeof before_, &before_);
    }
    PinnedTo(const PinnedTo&) = delete;
    PinnedTo& operator=(const PinnedTo&) = delete;
    bool Pinned() const { return pinned_; }

private:
    cpu_set_t before_;
    bool pinned_ = false;
};

// Both on the same buffer, turn about within each iteration, so that a
// neighbour's load on the machine weighs on both alike; the counters give
// each one's speed and the ratio of our time to OpenSSL's.
void Rc4AgainstOpenssl(benchmark::State& state, int cpu)
{
    using Clock = std::chrono::steady_clock;
    const PinnedTo pin(cpu);
    if (!pin.Pinned()) {
        state.SkipWithError("cannot keep the thread on that core");
        return;
    }
    const Chunk buf = Filled(6);
    TOpensslKey k;
    RC4_set_key(&k.key, sizeof kKey, kKey);
    Rc4Init(kKey, sizeof kKey);
    Clock::duration ours{};
    Clock::duration theirs{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(buf.data());
        const auto t0 = Clock::now();
        RC4(&k.key, kChunk, buf.data(), buf.data());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        Rc4XorBytes(buf.data(), kChunk);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        theirs += t1 - t0;
        ours += t2 - t1;
    }
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(kChunk);
    const double oursSeconds = std::chrono::duration<double>(ours).count();
    const double theirsSeconds = std::chrono::duration<double>(theirs).count();
    if (oursSeconds > 0 && theirsSeconds > 0) {
        state.counters["ours_MBps"] = bytes / oursSeconds / 1e6;
        state.counters["openssl_MBps"] = bytes / theirsSeconds / 1e6;
        state.counters["time_ratio"] = oursSeconds / theirsSeconds;
        state.counters["target_ratio"] = kTargetRatio;
    }
    Rc4Wipe();
}

BENCHMARK(BM_Rc4Openssl);

constexpr const char* kPerCore = "BM_Rc4AgainstOpenssl/core:";

} // namespace

// One comparison per core this process may run on, in turn.
void RegisterRc4PerCore()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &cores))
            benchmark::RegisterBenchmark((kPerCore + std::to_string(cpu)).c_str(), Rc4AgainstOpenssl, cpu)
                ->Repetitions(5)
                ->DisplayAggregatesOnly(false);
}

void SummariseRc4(const RecordingReporter& recorded)
{
    for (const auto& [name, kept] : recorded.kept) {
        if (!name.starts_with(kPerCore))
            continue;
        const auto ratio = kept.counters.find("time_ratio");
        if (ratio == kept.counters.end())
            continue;
        const int core = std::atoi(name.c_str() + std::string_view(kPerCore).size());
        AddToSummary("RC4, time vs OpenSSL RC4(), on core " + std::to_string(core), ratio->second.value, Goal::AtMost,
                     kTargetRatio, "64 KiB chunk, median of 5 repetitions");
    }
}

} // namespace bench
