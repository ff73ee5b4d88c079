// Whole runs of the engine over a warm 1 GiB file, each set against the
// fastest in-place rewrite plain POSIX calls give on the same file: read() a
// 64 KiB chunk, pwrite() it back at the same offset. The observer does
// nothing, which is what the command line's is when standard error is not a
// terminal, so these are the command line's runs too.
//
// The engine's own reading and writing, a rule that changes nothing run
// without notes, should keep at least 0.95 of the limit's speed.
//
// A run should keep at least 0.8 of the limit's speed. That target is about
// the I/O pattern, so it applies to Invert, Cycle and XOR. The limit puts no
// byte through a rule and reads no key file, though, so a run's ratio also
// carries its rule's own cost and, for XOR, a second 1 GiB of reads. RC4
// produces its keystream a byte at a time and manages a few hundred MB/s at
// best, so its ratio says how much of a run the cipher takes, not how well
// the run reads and writes, and the summary shows it without a target.
//
// Other work on the machine only ever slows a pass down, so the counters
// compare fastest passes; the summary compares medians, as it does for the
// window's runs, which are too long to repeat often.
//
// The same runs are also timed with their notes and without, in turn, from
// the cache and from the disk: a run should take at most 10% longer for
// keeping its note. The summary names the file system, since the budget is
// for a disk's (the notes of tmpfs cost next to nothing).
#include "bench/BenchFiles.h"
#include "bench/Summary.h"
#include "bench/WholeRuns.h"
#include "bench/WindowRun.h"
#include "cipher/ChunkRules.h"
#include "cipher/RunFile.h"
#include "cipher/InPlaceRun.h"
#include "cipher/NoteStore.h"
#include "cipher/RunObserver.h"
#include "cipher/XorRun.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

RunFiles g_runFiles;

namespace {

constexpr double kTarget = 0.8;
// Bytes per second of the limit's fastest pass, and its median pass in
// seconds; it registers first, so it runs first unless a filter leaves it
// out.
double g_limitSpeed = 0;
double g_limitMedian = 0;

class SilentObserver final : public cipher::RunObserver {
public:
    void SetUp(std::int64_t) override {}
    void Advanced(std::int64_t) override {}
    void Ended(const cipher::RunEnd&) override {}
};

enum class Role { Limit, Targeted, Shown };

template <typename Pass>
void Measure(benchmark::State& state, const char* what, Pass pass, Role role = Role::Targeted,
             double target = kTarget)
{
    double fastest = 0;
    std::vector<double> passes;
    for (auto _ : state) {
        if (!Settle(g_runFiles.target)) {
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
        passes.push_back(took.count());
        if (fastest == 0 || took.count() < fastest)
            fastest = took.count();
    }
    if (state.error_occurred() || fastest <= 0)
        return;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kRunFileSize);
    const double speed = static_cast<double>(kRunFileSize) / fastest;
    const double median = Median(passes);
    // In the binary units bytes_per_second uses, so the two read alike.
    state.counters["fastest_B/s"] =
        benchmark::Counter(speed, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    if (role == Role::Limit) {
        g_limitSpeed = speed;
        g_limitMedian = median;
    } else if (g_limitSpeed > 0) {
        state.counters["vs_limit"] = speed / g_limitSpeed;
        state.counters["target"] = target;
        AddToSummary(std::string("engine run, ") + what + ", speed vs read+pwrite", g_limitMedian / median,
                     role == Role::Targeted ? Goal::AtLeast : Goal::None, target,
                     "silent observer; medians of " + std::to_string(passes.size()) + " passes each");
    }
}

bool PosixPass()
{
    const int fd = ::open(g_runFiles.target.c_str(), O_RDWR);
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
    return ::close(fd) == 0 && ok && offset == kRunFileSize;
}

bool InPlacePass(cipher::ChunkRule& rule)
{
    cipher::InPlaceRun run(g_runFiles.target);
    if (!run.IsOpen())
        return false;
    SilentObserver observer;
    return run.Walk(rule, observer).Completed();
}

bool XorPass()
{
    cipher::XorRun run(g_runFiles.target, g_runFiles.key);
    if (run.Refusal())
        return false;
    SilentObserver observer;
    return run.Walk(observer).Completed();
}

void BM_RunLimit(benchmark::State& state)
{
    Measure(state, "read+pwrite", PosixPass, Role::Limit);
}

// A rule that leaves every byte as it was, run without notes: what is left
// is the engine's own reading and writing, the same calls the limit makes
// plus the walk around them, so it should come close to the limit.
class UnchangedRule final : public cipher::ChunkRule {
public:
    void Apply(std::uint8_t*, const std::uint8_t*, std::size_t) override {}
    cipher::NoteCommand Command() const override { return cipher::NoteCommand::Invert; }
};

constexpr double kIoTarget = 0.95;

void BM_RunUnchanged(benchmark::State& state)
{
    UnchangedRule rule;
    Measure(
        state, "no rule, no notes",
        [&rule] {
            cipher::KeepNotes(false);
            const bool ok = InPlacePass(rule);
            cipher::KeepNotes(true);
            return ok;
        },
        Role::Targeted, kIoTarget);
}

void BM_RunInvert(benchmark::State& state)
{
    cipher::InvertRule rule;
    Measure(state, "Invert", [&rule] { return InPlacePass(rule); });
}

void BM_RunCycle(benchmark::State& state)
{
    cipher::CycleRule rule;
    Measure(state, "Cycle", [&rule] { return InPlacePass(rule); });
}

void BM_RunRc4(benchmark::State& state)
{
    cipher::Rc4Rule rule([] { return std::string("sixteen-byte-key"); });
    Measure(
        state, "RC4", [&rule] { return InPlacePass(rule); }, Role::Shown);
}

void BM_RunXor(benchmark::State& state)
{
    Measure(state, "XOR", XorPass);
}

// The file system the target is on, as its budget for notes names it.
std::string FileSystemOf(const std::string& path)
{
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0)
        return "unknown file system";
    switch (fs.f_type) {
    case EXT4_SUPER_MAGIC: return "ext4";
    case TMPFS_MAGIC: return "tmpfs, not a disk";
    case XFS_SUPER_MAGIC: return "XFS";
    case BTRFS_SUPER_MAGIC: return "Btrfs";
    default:
        return "file system 0x" + [&] {
            char hex[32];
            std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(fs.f_type));
            return std::string(hex);
        }();
    }
}

// The same run with its notes and without, passes taken in turn so that
// both see the machine alike; the budget is on time, with notes over
// without.
constexpr double kNoteBudget = 1.10;

enum class Cache { Warm, Cold };

// Drops the file's pages from the cache, so that the run reads it from the
// disk, as it reads a file nobody has touched for a while.
bool DropFromCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    return ::close(fd) == 0 && ok;
}

template <typename Pass>
void MeasureNoteCost(benchmark::State& state, const char* what, Pass pass, Cache cache = Cache::Warm)
{
    std::vector<double> with, without;
    for (auto _ : state) {
        for (const bool keep : {true, false}) {
            if (!Settle(g_runFiles.target)) {
                state.SkipWithError("cannot sync the target");
                break;
            }
            if (cache == Cache::Cold && (!DropFromCache(g_runFiles.target) || !DropFromCache(g_runFiles.key))) {
                state.SkipWithError("cannot drop the files from the cache");
                break;
            }
            cipher::KeepNotes(keep);
            const auto start = std::chrono::steady_clock::now();
            const bool ok = pass();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            cipher::KeepNotes(true);
            if (!ok) {
                state.SkipWithError("the run failed");
                break;
            }
            (keep ? with : without).push_back(took.count());
        }
        if (state.error_occurred())
            break;
        state.SetIterationTime(with.back());
    }
    if (state.error_occurred() || with.empty())
        return;
    const double ratio = Median(with) / Median(without);
    state.counters["with_notes_s"] = Median(with);
    state.counters["without_s"] = Median(without);
    state.counters["cost"] = ratio;
    state.counters["target"] = kNoteBudget;
    char note[160];
    std::snprintf(note, sizeof note, "%.3f s with, %.3f s without; medians of %zu passes each; %s", Median(with),
                  Median(without), with.size(), FileSystemOf(g_runFiles.target).c_str());
    AddToSummary(std::string("engine run, ") + what + (cache == Cache::Cold ? ", from disk" : ", cached") +
                     ", time with notes vs without",
                 ratio, Goal::AtMost, kNoteBudget, note);
    // The files are warm again for whatever runs next.
    if (cache == Cache::Cold && !(Warm(g_runFiles.target, kRunFileSize) && Warm(g_runFiles.key, kRunFileSize)))
        state.SkipWithError("cannot read the files back into the cache");
}

void BM_NoteCostInvert(benchmark::State& state)
{
    cipher::InvertRule rule;
    MeasureNoteCost(state, "Invert", [&rule] { return InPlacePass(rule); });
}

void BM_NoteCostCycle(benchmark::State& state)
{
    cipher::CycleRule rule;
    MeasureNoteCost(state, "Cycle", [&rule] { return InPlacePass(rule); });
}

void BM_NoteCostRc4(benchmark::State& state)
{
    cipher::Rc4Rule rule([] { return std::string("sixteen-byte-key"); });
    MeasureNoteCost(state, "RC4", [&rule] { return InPlacePass(rule); });
}

void BM_NoteCostXor(benchmark::State& state)
{
    MeasureNoteCost(state, "XOR", XorPass);
}

void BM_NoteCostInvertFromDisk(benchmark::State& state)
{
    cipher::InvertRule rule;
    MeasureNoteCost(
        state, "Invert", [&rule] { return InPlacePass(rule); }, Cache::Cold);
}

void BM_NoteCostXorFromDisk(benchmark::State& state)
{
    MeasureNoteCost(state, "XOR", XorPass, Cache::Cold);
}

// The limit first: the others are told against it.
BENCHMARK(BM_RunLimit)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunUnchanged)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunInvert)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunCycle)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunRc4)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunXor)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteCostInvert)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteCostCycle)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteCostRc4)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteCostXor)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteCostInvertFromDisk)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteCostXorFromDisk)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

bool Settle(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fdatasync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

double LimitMedianSeconds()
{
    return g_limitMedian;
}

} // namespace bench
