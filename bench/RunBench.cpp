// Whole runs of the engine over a warm 1 GiB file, each set against the
// fastest in-place rewrite plain POSIX calls give on the same file: read() a
// 64 KiB chunk, pwrite() it back at the same offset. The observer does
// nothing, which is what the command line's is when standard error is not a
// terminal, so these are the command line's runs too.
//
// A run should keep at least 0.8 of the limit's speed. That target is about
// the I/O pattern, so it applies to Invert, Cycle and XOR. The limit puts no
// byte through a rule and reads no key file, though, so a run's ratio also
// carries its rule's own cost and, for XOR, a second 1 GiB of reads. RC4
// produces its keystream a byte at a time and manages a few hundred MB/s at
// best, so its ratio says how much of a run the cipher takes, not how well
// the run reads and writes.
#include "cipher/ChunkRules.h"
#include "cipher/FileStreams.h"
#include "cipher/InPlaceRun.h"
#include "cipher/RunObserver.h"
#include "cipher/XorRun.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFileSize = std::int64_t(1) << 30;
constexpr double kTarget = 0.8;
// Each pass rewrites the whole file. Other work on the machine only ever
// slows a pass down, so the ratios compare fastest passes.
constexpr int kPasses = 5;

std::string g_target;
std::string g_key;
// Bytes per second of the limit's fastest pass; it registers first, so it
// runs first unless a filter leaves it out.
double g_limitSpeed = 0;

class SilentObserver final : public cipher::RunObserver {
public:
    void SetUp(std::int64_t) override {}
    void Advanced(std::int64_t) override {}
    void Ended(const cipher::RunEnd&) override {}
};

bool WritePseudoRandom(const std::string& path, std::uint64_t seed)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    std::mt19937_64 rng(seed);
    std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
    const auto blockBytes = static_cast<std::int64_t>(block.size() * sizeof(std::uint64_t));
    bool ok = true;
    for (std::int64_t done = 0; ok && done < kFileSize; done += blockBytes) {
        for (auto& word : block)
            word = rng();
        ok = ::write(fd, block.data(), static_cast<std::size_t>(blockBytes)) == blockBytes;
    }
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

// Reading the whole file once leaves it in the page cache for every run.
bool Warm(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    std::vector<char> buf(1 << 20);
    std::int64_t total = 0;
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0)
        total += n;
    return ::close(fd) == 0 && n == 0 && total == kFileSize;
}

// Every pass starts with the target's pages clean, as a file a user picks
// usually is, instead of inheriting the previous pass's writeback.
bool Settle(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fdatasync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

template <typename Pass>
void Measure(benchmark::State& state, Pass pass, bool isLimit = false)
{
    double fastest = 0;
    for (auto _ : state) {
        if (!Settle(g_target)) {
            state.SkipWithError("cannot sync the target");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool ok = pass();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!ok) {
            state.SkipWithError("the run failed");
            break;
        }
        state.SetIterationTime(took.count());
        if (fastest == 0 || took.count() < fastest)
            fastest = took.count();
    }
    if (state.error_occurred() || fastest <= 0)
        return;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
    const double speed = static_cast<double>(kFileSize) / fastest;
    // In the binary units bytes_per_second uses, so the two read alike.
    state.counters["fastest_B/s"] =
        benchmark::Counter(speed, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    if (isLimit) {
        g_limitSpeed = speed;
    } else if (g_limitSpeed > 0) {
        state.counters["vs_limit"] = speed / g_limitSpeed;
        state.counters["target"] = kTarget;
    }
}

bool PosixPass()
{
    const int fd = ::open(g_target.c_str(), O_RDWR);
    if (fd < 0)
        return false;
    std::vector<char> buf(cipher::ChunkSize);
    std::int64_t offset = 0;
    bool ok = true;
    while (ok) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::pwrite(fd, buf.data(), static_cast<std::size_t>(n), offset) == n;
        offset += n;
    }
    return ::close(fd) == 0 && ok && offset == kFileSize;
}

bool InPlacePass(cipher::ChunkRule& rule)
{
    cipher::InPlaceRun run(g_target);
    if (!run.IsOpen())
        return false;
    SilentObserver observer;
    return run.Walk(rule, observer).Completed();
}

bool XorPass()
{
    cipher::XorRun run(g_target, g_key);
    if (run.Refusal())
        return false;
    SilentObserver observer;
    return run.Walk(observer).Completed();
}

void BM_Limit(benchmark::State& state)
{
    Measure(state, PosixPass, true);
}

void BM_Invert(benchmark::State& state)
{
    cipher::InvertRule rule;
    Measure(state, [&rule] { return InPlacePass(rule); });
}

void BM_Cycle(benchmark::State& state)
{
    cipher::CycleRule rule;
    Measure(state, [&rule] { return InPlacePass(rule); });
}

void BM_Rc4(benchmark::State& state)
{
    cipher::Rc4Rule rule([] { return std::string("sixteen-byte-key"); });
    Measure(state, [&rule] { return InPlacePass(rule); });
}

void BM_Xor(benchmark::State& state)
{
    Measure(state, XorPass);
}

// The limit first: the others are told against it.
BENCHMARK(BM_Limit)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Invert)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cycle)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc4)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xor)->Iterations(kPasses)->UseManualTime()->Unit(benchmark::kMillisecond);

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::error_code ec;
        const fs::path temp = fs::temp_directory_path(ec);
        if (ec)
            return;
        std::string pattern = (temp / "morvane-run-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const ScratchFolder scratch;
    if (scratch.Path().empty()) {
        std::fprintf(stderr, "cannot make a scratch folder in $TMPDIR or /tmp\n");
        return 1;
    }
    g_target = (scratch.Path() / "target.bin").string();
    g_key = (scratch.Path() / "key.bin").string();
    if (!WritePseudoRandom(g_target, 1) || !WritePseudoRandom(g_key, 2) || !Warm(g_target) || !Warm(g_key)) {
        std::fprintf(stderr, "cannot set up the files in %s\n", scratch.Path().c_str());
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
