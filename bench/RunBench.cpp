// Whole runs of the engine over a warm 1 GiB file, each set against the
// fastest in-place rewrite plain POSIX calls give on the same file: read() a
// 64 KiB chunk, pwrite() it back at the same offset. The observer does
// nothing, which is what the command line's is when standard error is not a
// terminal, so these are the command line's runs too.
//
// A run should keep at least 0.95 of the limit's speed. That target is about
// the I/O pattern, so it applies to Invert and Cycle, whose rules run at
// memory speed. XOR reads its key file as well, a second 1 GiB, so its limit
// is the same loop with a read() of the key's chunk between the two: the
// three streams of an XOR run with no byte transformed. Its ratio against
// the plain limit is shown beside it, without a target. RC4 produces its
// keystream a byte at a time and manages a few hundred MB/s at best, so its
// ratio says how much of a run the cipher takes, not how well the run reads
// and writes, and the summary shows it without a target.
//
// The engine's own reading and writing, a rule that changes nothing run
// without notes, is held to the same 0.95 of the limit: what the runs with
// rules and notes lose beyond it is theirs.
//
// Other work on the machine only ever slows a pass down, so the counters
// compare fastest passes; the summary compares medians, as it does for the
// window's runs, which are too long to repeat often.
//
// These runs keep nothing on the disk, as the limits do not. The same runs
// are also timed with their notes and without, in turn, from the cache and
// from the disk, still without syncs: a run should take at most 10% longer
// for keeping its note. The summary names the file system, since the budget is
// for a disk's (the notes of tmpfs cost next to nothing).
//
// Runs make their bytes durable, syncing at each stretch's end and before
// they report how they ended. What that costs is told against a yardstick
// that promises the same, pread and pwrite of each chunk and one fdatasync
// at the end, the two taken in turn, cached and from the disk: at most 1.05
// times its time.
#include "bench/BenchFiles.h"
#include "bench/Summary.h"
#include "bench/WholeRuns.h"
#include "bench/WindowRun.h"
#include "cipher/ChunkRules.h"
#include "cipher/InPlaceRun.h"
#include "cipher/NoteFile.h"
#include "cipher/NoteStore.h"
#include "cipher/PageBuffer.h"
#include "cipher/RunFile.h"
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
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

RunFiles g_runFiles;

namespace {

constexpr double kTarget = 0.95;

// A limit's fastest pass in bytes per second and its median pass in seconds.
// The limits register first, so they run first unless a filter leaves them
// out.
struct Limit {
    const char* name;
    double speed = 0;
    double median = 0;
};
Limit g_inPlaceLimit{"read+pwrite"};
Limit g_xorLimit{"read+read+pwrite"};

class SilentObserver final : public cipher::RunObserver {
public:
    void SetUp(std::int64_t) override {}
    void Advanced(std::int64_t) override {}
    void Ended(const cipher::RunEnd&) override {}
};

enum class Role { Limit, Targeted, Shown };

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

// One pass timed in seconds, after the target is written back and, from
// the disk, dropped from the cache; nothing once the pass or the set-up
// failed, which state is told.
std::optional<double> TimedPass(benchmark::State& state, Cache cache, const std::function<bool()>& pass)
{
    if (!Settle(g_runFiles.target)) {
        state.SkipWithError("cannot sync the target");
        return std::nullopt;
    }
    if (cache == Cache::Cold && !DropRunFiles(state))
        return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = pass();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!ok) {
        state.SkipWithError("the run failed");
        return std::nullopt;
    }
    return took.count();
}

// role Limit: the pass is `limit` itself; otherwise the pass is told against
// it, with a target or only shown, and against `beside` as well, shown.
template <typename Pass>
void Measure(benchmark::State& state, const char* what, Pass pass, Limit& limit, Role role = Role::Targeted,
             const Limit* beside = nullptr)
{
    double fastest = 0;
    std::vector<double> passes;
    // The limit keeps nothing on the disk, so neither does the run: this
    // is the engine's reading, transforming and writing alone.
    const auto unsynced = [&pass] {
        cipher::SyncRuns(false);
        const bool ok = pass();
        cipher::SyncRuns(true);
        return ok;
    };
    for (auto _ : state) {
        const std::optional<double> took = TimedPass(state, Cache::Warm, unsynced);
        if (!took)
            break;
        state.SetIterationTime(*took);
        passes.push_back(*took);
        if (fastest == 0 || *took < fastest)
            fastest = *took;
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
        limit.speed = speed;
        limit.median = median;
    } else if (limit.speed > 0) {
        state.counters["vs_limit"] = speed / limit.speed;
        state.counters["target"] = kTarget;
        const std::string note =
            "silent observer, syncs off as the limit's; medians of " + std::to_string(passes.size()) + " passes each";
        AddToSummary(std::string("engine run, ") + what + ", speed vs " + limit.name, limit.median / median,
                     role == Role::Targeted ? Goal::AtLeast : Goal::None, kTarget, note);
        if (beside != nullptr && beside->median > 0)
            AddToSummary(std::string("engine run, ") + what + ", speed vs " + beside->name, beside->median / median,
                         Goal::None, 0, note);
    }
}

bool PosixPass()
{
    const int fd = ::open(g_runFiles.target.c_str(), O_RDWR);
    if (fd < 0)
        return false;
    const cipher::PageBuffer buf = cipher::NewPageBuffer(cipher::ChunkSize);
    std::int64_t offset = 0;
    bool ok = true;
    while (ok) {
        const ssize_t n = ::read(fd, buf.get(), cipher::ChunkSize);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::pwrite(fd, buf.get(), static_cast<std::size_t>(n), offset) == n;
        offset += n;
    }
    return ::close(fd) == 0 && ok && offset == kRunFileSize;
}

// The three streams of an XOR run: the target's chunk, the key's chunk at
// the same offset, the target's chunk written back.
bool PosixXorPass()
{
    const int fd = ::open(g_runFiles.target.c_str(), O_RDWR);
    const int key = ::open(g_runFiles.key.c_str(), O_RDONLY);
    const cipher::PageBuffer buf = cipher::NewPageBuffer(cipher::ChunkSize);
    const cipher::PageBuffer keyBuf = cipher::NewPageBuffer(cipher::ChunkSize);
    std::int64_t offset = 0;
    bool ok = fd >= 0 && key >= 0;
    while (ok) {
        const ssize_t n = ::read(fd, buf.get(), cipher::ChunkSize);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::read(key, keyBuf.get(), static_cast<std::size_t>(n)) == n &&
             ::pwrite(fd, buf.get(), static_cast<std::size_t>(n), offset) == n;
        offset += n;
    }
    const bool closed = (fd < 0 || ::close(fd) == 0) & (key < 0 || ::close(key) == 0);
    return closed && ok && offset == kRunFileSize;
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
    Measure(state, "read+pwrite", PosixPass, g_inPlaceLimit, Role::Limit);
}

void BM_RunLimitXor(benchmark::State& state)
{
    Measure(state, "read+read+pwrite", PosixXorPass, g_xorLimit, Role::Limit);
}

// A rule that leaves every byte as it was, run without notes: what is left
// is the engine's own reading and writing, the same calls the limit makes
// plus the walk around them, so it should come close to the limit.
class UnchangedRule final : public cipher::ChunkRule {
public:
    void Apply(std::uint8_t*, const std::uint8_t*, std::size_t) override {}
    cipher::NoteCommand Command() const override { return cipher::NoteCommand::Invert; }
};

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
        g_inPlaceLimit);
}

void BM_RunInvert(benchmark::State& state)
{
    cipher::InvertRule rule;
    Measure(
        state, "Invert", [&rule] { return InPlacePass(rule); }, g_inPlaceLimit);
}

void BM_RunCycle(benchmark::State& state)
{
    cipher::CycleRule rule;
    Measure(
        state, "Cycle", [&rule] { return InPlacePass(rule); }, g_inPlaceLimit);
}

void BM_RunRc4(benchmark::State& state)
{
    cipher::Rc4Rule rule([] { return std::string("sixteen-byte-key"); });
    Measure(
        state, "RC4", [&rule] { return InPlacePass(rule); }, g_inPlaceLimit, Role::Shown);
}

// Against the three streams it moves, and against the plain rewrite, as it
// was told before it had a limit of its own.
void BM_RunXor(benchmark::State& state)
{
    Measure(state, "XOR", XorPass, g_xorLimit, Role::Targeted, &g_inPlaceLimit);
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

// Times passes in turn, each after the target is written back and, from
// the disk, dropped from the cache, so that all of them see the machine
// alike; each pass's median in seconds, or nothing once one failed.
std::vector<double> MediansInTurn(benchmark::State& state, Cache cache,
                                  const std::vector<std::function<bool()>>& passes)
{
    std::vector<std::vector<double>> times(passes.size());
    for (auto _ : state) {
        for (std::size_t k = 0; k < passes.size(); ++k) {
            const std::optional<double> took = TimedPass(state, cache, passes[k]);
            if (!took)
                return {};
            times[k].push_back(*took);
        }
        state.SetIterationTime(times.front().back());
    }
    // The files are warm again for whatever runs next.
    if (cache == Cache::Cold && !(Warm(g_runFiles.target, kRunFileSize) && Warm(g_runFiles.key, kRunFileSize))) {
        state.SkipWithError("cannot read the files back into the cache");
        return {};
    }
    std::vector<double> medians;
    for (const std::vector<double>& t : times)
        medians.push_back(Median(t));
    return medians;
}

std::string Medians(double a, double b, const char* withA, const char* withB, Cache cache)
{
    char note[200];
    std::snprintf(note, sizeof note, "%.3f s %s, %.3f s %s; medians of %d passes each; %s%s", a, withA, b, withB,
                  kRunPasses, FileSystemOf(g_runFiles.target).c_str(), cache == Cache::Cold ? ", from disk" : "");
    return note;
}

template <typename Pass>
void MeasureNoteCost(benchmark::State& state, const char* what, Pass pass, Cache cache = Cache::Warm)
{
    // Syncs off in both, so that the notes' own cost is what differs; what
    // the syncs add is weighed against a yardstick that syncs too.
    const auto withNotes = [&pass](bool keep) {
        return [&pass, keep] {
            cipher::KeepNotes(keep);
            cipher::SyncRuns(false);
            const bool ok = pass();
            cipher::KeepNotes(true);
            cipher::SyncRuns(true);
            return ok;
        };
    };
    const std::vector<double> medians = MediansInTurn(state, cache, {withNotes(true), withNotes(false)});
    if (medians.empty())
        return;
    const double ratio = medians[0] / medians[1];
    state.counters["with_notes_s"] = medians[0];
    state.counters["without_s"] = medians[1];
    state.counters["cost"] = ratio;
    state.counters["target"] = kNoteBudget;
    AddToSummary(std::string("engine run, ") + what + (cache == Cache::Cold ? ", from disk" : ", cached") +
                     ", time with notes vs without",
                 ratio, Goal::AtMost, kNoteBudget,
                 Medians(medians[0], medians[1], "with", "without", cache) + "; syncs off in both");
}

// A run that promises its bytes are on the disk, notes and syncs and all,
// against a yardstick that promises the same: pread and pwrite of each
// chunk and one fdatasync at the end, with a pread of the key's chunk
// between them for XOR.
constexpr double kDurableBudget = 1.05;

bool DurableLimitPass(bool withKey)
{
    const int fd = ::open(g_runFiles.target.c_str(), O_RDWR);
    const int key = withKey ? ::open(g_runFiles.key.c_str(), O_RDONLY) : -1;
    const cipher::PageBuffer buf = cipher::NewPageBuffer(cipher::ChunkSize);
    const cipher::PageBuffer keyBuf = cipher::NewPageBuffer(cipher::ChunkSize);
    bool ok = fd >= 0 && (!withKey || key >= 0);
    for (std::int64_t offset = 0; ok && offset < kRunFileSize; offset += cipher::ChunkSize) {
        const auto n = static_cast<std::size_t>(cipher::ChunkSize);
        ok = ::pread(fd, buf.get(), n, offset) == cipher::ChunkSize &&
             (!withKey || ::pread(key, keyBuf.get(), n, offset) == cipher::ChunkSize) &&
             ::pwrite(fd, buf.get(), n, offset) == cipher::ChunkSize;
    }
    ok = ok && ::fdatasync(fd) == 0;
    const bool closed = (fd < 0 || ::close(fd) == 0) & (key < 0 || ::close(key) == 0);
    return closed && ok;
}

template <typename Pass>
void MeasureDurableCost(benchmark::State& state, const char* what, Pass pass, bool withKey, Cache cache)
{
    const std::vector<double> medians =
        MediansInTurn(state, cache, {[withKey] { return DurableLimitPass(withKey); }, pass});
    if (medians.empty())
        return;
    const double ratio = medians[1] / medians[0];
    state.counters["yardstick_s"] = medians[0];
    state.counters["run_s"] = medians[1];
    state.counters["cost"] = ratio;
    state.counters["target"] = kDurableBudget;
    const std::string yardstick = withKey ? "pread+pread+pwrite+fdatasync" : "pread+pwrite+fdatasync";
    AddToSummary(std::string("engine run, ") + what + (cache == Cache::Cold ? ", from disk" : ", cached") +
                     ", time vs " + yardstick,
                 ratio, Goal::AtMost, kDurableBudget, Medians(medians[1], medians[0], "run", "yardstick", cache));
}

void BM_DurableInvert(benchmark::State& state)
{
    cipher::InvertRule rule;
    MeasureDurableCost(
        state, "Invert", [&rule] { return InPlacePass(rule); }, false, Cache::Warm);
}

void BM_DurableXor(benchmark::State& state)
{
    MeasureDurableCost(state, "XOR", XorPass, true, Cache::Warm);
}

void BM_DurableInvertFromDisk(benchmark::State& state)
{
    cipher::InvertRule rule;
    MeasureDurableCost(
        state, "Invert", [&rule] { return InPlacePass(rule); }, false, Cache::Cold);
}

void BM_DurableXorFromDisk(benchmark::State& state)
{
    MeasureDurableCost(state, "XOR", XorPass, true, Cache::Cold);
}

// What shorter notes cost, where a small volume's attribute block or other
// programs' attributes leave little room (each stretch length a run may fall
// back to), and the note file kept beside the target where the file system
// keeps no attributes: Invert from disk at each, in turn with the durable
// yardstick. Shown, with no target of their own: the 16 MiB stretch in a
// file's attribute is the one the budget above holds.
void BM_DurableStretchesFromDisk(benchmark::State& state)
{
    cipher::InvertRule rule;
    struct Variant {
        const char* name;
        std::int64_t stretch;
        bool beside;
    };
    const Variant variants[] = {{"16 MiB stretches (all the room)", cipher::NoteStretchSize, false},
                                {"8 MiB stretches", 8 << 20, false},
                                {"4 MiB stretches (ext4, 1 KiB blocks)", 4 << 20, false},
                                {"2 MiB stretches", 2 << 20, false},
                                {"1 MiB stretches", 1 << 20, false},
                                {"512 KiB stretches", 512 << 10, false},
                                {"256 KiB stretches (the shortest)", 256 << 10, false},
                                {"16 MiB stretches, note file beside the target (FAT, exFAT)", cipher::NoteStretchSize,
                                 true}};
    std::vector<std::function<bool()>> passes{[] { return DurableLimitPass(false); }};
    for (const Variant& v : variants)
        passes.push_back([&rule, v] {
            cipher::SetNoteStretch(v.stretch);
            bool ok = false;
            if (v.beside) {
                cipher::InPlaceRun run(g_runFiles.target, cipher::NoteFileFor(g_runFiles.target));
                SilentObserver observer;
                ok = run.IsOpen() && run.Walk(rule, observer).Completed();
            } else {
                ok = InPlacePass(rule);
            }
            cipher::SetNoteStretch(cipher::NoteStretchSize);
            return ok;
        });
    const std::vector<double> medians = MediansInTurn(state, Cache::Cold, passes);
    if (medians.empty())
        return;
    for (std::size_t k = 0; k < std::size(variants); ++k)
        AddToSummary(std::string("engine run, Invert, from disk, ") + variants[k].name +
                         ", time vs pread+pwrite+fdatasync",
                     medians[k + 1] / medians[0], Goal::None, 0,
                     Medians(medians[k + 1], medians[0], "run", "yardstick", Cache::Cold));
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
BENCHMARK(BM_RunLimitXor)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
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
BENCHMARK(BM_DurableInvert)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableXor)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableInvertFromDisk)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableXorFromDisk)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableStretchesFromDisk)->Iterations(kRunPasses)->UseManualTime()->Unit(benchmark::kMillisecond);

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
    return g_inPlaceLimit.median;
}

double XorLimitMedianSeconds()
{
    return g_xorLimit.median;
}

std::optional<double> TimeDurableLimit(benchmark::State& state, bool withKey, bool fromDisk)
{
    return TimedPass(state, fromDisk ? Cache::Cold : Cache::Warm, [withKey] { return DurableLimitPass(withKey); });
}

bool DropRunFiles(benchmark::State& state)
{
    if (DropFromCache(g_runFiles.target) && DropFromCache(g_runFiles.key))
        return true;
    state.SkipWithError("cannot drop the files from the cache");
    return false;
}

} // namespace bench
