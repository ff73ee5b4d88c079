// Whole runs as a user meets them: through the real main window on the X
// server the benchmark is given, and the real morvane-cli started as a
// child, as a script starts it.
//
// An in-place run through the window pauses 1 ms after every chunk to let
// the window breathe, so it can never beat 16384 of those pauses per GiB:
// that floor is its yardstick, with the pause measured in this process right
// before and after each run. The window's XOR pauses for nothing and is set
// against the rewrite that reads the key and makes its bytes durable, as it
// does.
//
// The command line's Invert and XOR are timed from the disk, as a script
// meets a file nobody has touched for a while, each against the rewrite
// that promises what it does: pread and pwrite of each chunk (with a pread
// of the key's between them for XOR) and one fdatasync at the end. Both
// sides find the target and the key out of the cache before every pass.
#include "Unit1/Unit1.h"
#include "bench/BenchFiles.h"
#include "bench/Recorder.h"
#include "bench/Summary.h"
#include "bench/WholeRuns.h"
#include "bench/WindowRun.h"
#include "cipher/NoteStore.h"
#include "cipher/PageBuffer.h"
#include "cipher/RunFile.h"
#include "forms/qt/QtBackend.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

namespace {

namespace fs = std::filesystem;

// A window pass takes tens of seconds; a few of them and their median.
constexpr int kWindowPasses = 3;
// About two seconds of pauses on either side of a run.
constexpr int kPausesEachSide = 2000;
constexpr double kFloorTarget = 1.03;
// What the run's notes may add to a window run.
constexpr double kNoteBudget = 1.02;
// The syncs' budget: the disk works while the window pauses.
constexpr double kSyncBudget = 1.02;
// The window's XOR against the three streams it moves, as durably as it
// moves them (pread+pread+pwrite+fdatasync): it shows its progress and lets
// messages through beside the run.
constexpr double kWindowXorTarget = 0.85;
// The command line's runs from the disk, on time over the durable
// yardstick's: the engine's own budget, since the child adds only its start
// and says nothing while its output is not a terminal.
constexpr double kCliDurableBudget = 1.05;
// What "stays flat" allows between a 1 MiB and a 1 GiB run.
constexpr double kMemoryTarget = 1.10;
constexpr std::int64_t kSmallFileSize = std::int64_t(1) << 20;

TForm1* g_window = nullptr;

// The window comes up on the first benchmark that needs it, so that a
// filter leaving the window's runs out needs no display.
TForm1* Window(benchmark::State& state)
{
    if (g_window != nullptr)
        return g_window;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        state.SkipWithError("no X display; make bench starts this on a private Xvfb");
        return nullptr;
    }
    forms::Application->Initialize();
    forms::Application->Title = "Morvane";
    forms::Application->CreateForm(Form1);
    Form1->Show();
    // Mapped and painted once before anything is timed.
    forms::Application->ProcessMessages();
    g_window = Form1;
    return g_window;
}

void BM_WindowInvert(benchmark::State& state)
{
    TForm1* form = Window(state);
    if (form == nullptr)
        return;
    form->TargetPath = g_runFiles.target;
    InPlaceRounds rounds;
    for (auto _ : state) {
        const std::string failed = TimeInPlaceRound(
            *form->Button2, kRunFileSize, kPausesEachSide, rounds, [] { return Settle(g_runFiles.target); },
            [](RunVariant, const InPlaceAgainstFloor&) {});
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        state.SetIterationTime(rounds.runs.back());
    }
    state.counters["pause_ms"] = Median(rounds.pauses) * 1e3;
    state.counters["vs_floor"] = Median(rounds.whole);
    state.counters["without_notes_vs_floor"] = Median(rounds.withoutNotes);
    state.counters["without_syncs_vs_floor"] = Median(rounds.withoutSyncs);
    state.counters["target"] = kFloorTarget;
    SummariseInPlaceRounds("window run, Invert 1 GiB", rounds, kRunFileSize, kFloorTarget, kNoteBudget, kSyncBudget);
}

// An XOR run's speed against the three streams it moves, made as durable as
// the run makes them, with its target; and against the plain rewrites that
// promise nothing, shown as they were told before.
void SummariseXor(benchmark::State& state, const std::string& what, double median, double durableLimit, double target,
                  const std::string& note)
{
    const double ratio = durableLimit / median;
    state.counters["vs_limit"] = ratio;
    state.counters["target"] = target;
    AddToSummary(what + ", speed vs pread+pread+pwrite+fdatasync", ratio, Goal::AtLeast, target,
                 note + "; yardstick median " + std::to_string(durableLimit) + " s");
    if (XorLimitMedianSeconds() > 0)
        AddToSummary(what + ", speed vs read+read+pwrite", XorLimitMedianSeconds() / median, Goal::None, 0, note);
    if (LimitMedianSeconds() > 0)
        AddToSummary(what + ", speed vs read+pwrite", LimitMedianSeconds() / median, Goal::None, 0, note);
}

// The durable yardstick's pass, taken in turn with each pass of a run.
bool DurableLimitInTurn(benchmark::State& state, std::vector<double>& limits)
{
    const std::optional<double> seconds = TimeDurableLimit(state, true, false);
    if (!seconds)
        return false;
    limits.push_back(*seconds);
    return true;
}

void BM_WindowXor(benchmark::State& state)
{
    TForm1* form = Window(state);
    if (form == nullptr)
        return;
    form->TargetPath = g_runFiles.target;
    form->KeyPath = g_runFiles.key;
    std::vector<double> runs;
    std::vector<double> limits;
    for (auto _ : state) {
        if (!DurableLimitInTurn(state, limits))
            break;
        if (!Settle(g_runFiles.target)) {
            state.SkipWithError("cannot sync the target");
            break;
        }
        const WindowRun pass = TimeWindowRun(*form->Button3);
        if (!pass.completed) {
            state.SkipWithError(("the run did not complete; boxes: " + pass.otherBoxes).c_str());
            break;
        }
        state.SetIterationTime(pass.seconds);
        runs.push_back(pass.seconds);
    }
    if (state.error_occurred() || runs.empty())
        return;
    SummariseXor(state, "window run, XOR 1 GiB", Median(runs), Median(limits), kWindowXorTarget,
                 "medians of " + std::to_string(runs.size()) + " passes each, taken in turn");
}

struct ChildRun {
    bool completed = false;
    double seconds = 0;
    long maxRssKiB = 0;
};

// morvane-cli invert --yes, or xor --yes with `key`, from the folder this
// benchmark was built into, with its output thrown away: not a terminal, so
// it shows no progress. It runs under peak_memory, which reports its peak
// memory to a file.
ChildRun RunCli(bool withKey, const std::string& target, const std::string& key)
{
    ChildRun result;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return result;
    const std::string probe = (self.parent_path() / "peak_memory").string();
    const std::string report = (fs::path(target).parent_path() / "peak-memory.txt").string();
    std::vector<std::string> args = {
        probe, report, (self.parent_path() / "morvane-cli").string(), withKey ? "xor" : "invert", "--yes", target};
    if (withKey)
        args.push_back(key);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (std::FILE* in = std::fopen(report.c_str(), "r")) {
        if (std::fscanf(in, "%ld", &result.maxRssKiB) != 1)
            result.maxRssKiB = 0;
        std::fclose(in);
    }
    return result;
}

// The command's peak memory on a 1 MiB file against its peak on the 1 GiB
// one: whether memory grows with the file.
void SummariseCliMemory(benchmark::State& state, const std::string& name, bool withKey, long bigRss)
{
    const fs::path folder = fs::path(g_runFiles.target).parent_path();
    const std::string smallTarget = (folder / "small-target.bin").string();
    const std::string smallKey = (folder / "small-key.bin").string();
    if (!WritePseudoRandom(smallTarget, kSmallFileSize, 3) || !WritePseudoRandom(smallKey, kSmallFileSize, 4))
        return;
    long smallRss = 0;
    for (int k = 0; k < kRunPasses; ++k) {
        const ChildRun small = RunCli(withKey, smallTarget, smallKey);
        if (!small.completed)
            return;
        smallRss = std::max(smallRss, small.maxRssKiB);
    }
    if (smallRss <= 0 || bigRss <= 0)
        return;
    state.counters["maxrss_1MiB_KiB"] = static_cast<double>(smallRss);
    state.counters["maxrss_1GiB_KiB"] = static_cast<double>(bigRss);
    AddToSummary("morvane-cli " + name + " peak memory, 1 GiB vs 1 MiB", static_cast<double>(bigRss) / smallRss,
                 Goal::AtMost, kMemoryTarget,
                 "maxrss " + std::to_string(bigRss) + " KiB vs " + std::to_string(smallRss) + " KiB");
}

// The child's run from the disk against the durable yardstick from the
// disk, passes taken in turn; the budget is on time, run over yardstick.
// Each pass leaves the target transformed, a complete run all the same.
void MeasureCli(benchmark::State& state, const std::string& name, bool withKey)
{
    std::vector<double> runs;
    std::vector<double> limits;
    long bigRss = 0;
    for (auto _ : state) {
        const std::optional<double> limit = TimeDurableLimit(state, withKey, true);
        if (!limit)
            break;
        limits.push_back(*limit);
        if (!DropRunFiles(state))
            break;
        const ChildRun pass = RunCli(withKey, g_runFiles.target, g_runFiles.key);
        if (!pass.completed) {
            state.SkipWithError("morvane-cli did not complete (is it built beside this benchmark?)");
            break;
        }
        state.SetIterationTime(pass.seconds);
        runs.push_back(pass.seconds);
        bigRss = std::max(bigRss, pass.maxRssKiB);
    }
    // The files are warm again for whatever runs next.
    if (!Warm(g_runFiles.target, kRunFileSize) || !Warm(g_runFiles.key, kRunFileSize)) {
        if (!state.error_occurred())
            state.SkipWithError("cannot read the files back into the cache");
        return;
    }
    if (state.error_occurred() || runs.empty())
        return;
    const double run = Median(runs);
    const double yardstick = Median(limits);
    const double ratio = run / yardstick;
    state.counters["yardstick_s"] = yardstick;
    state.counters["run_s"] = run;
    state.counters["cost"] = ratio;
    state.counters["target"] = kCliDurableBudget;
    char note[200];
    std::snprintf(note, sizeof note,
                  "child with --yes, start included; %.3f s run, %.3f s yardstick; medians of %zu passes each, "
                  "taken in turn",
                  run, yardstick, runs.size());
    AddToSummary("morvane-cli " + name + " 1 GiB, from disk, time vs " +
                     (withKey ? "pread+pread+pwrite+fdatasync" : "pread+pwrite+fdatasync"),
                 ratio, Goal::AtMost, kCliDurableBudget, note);
    SummariseCliMemory(state, name, withKey, bigRss);
}

void BM_CliInvert(benchmark::State& state)
{
    MeasureCli(state, "Invert", false);
}

void BM_CliXor(benchmark::State& state)
{
    MeasureCli(state, "XOR", true);
}

} // namespace

void RegisterWholeRuns()
{
    benchmark::RegisterBenchmark("BM_WindowInvert", BM_WindowInvert)
        ->Iterations(kWindowPasses)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_WindowXor", BM_WindowXor)
        ->Iterations(kWindowPasses)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CliInvert", BM_CliInvert)
        ->Iterations(kRunPasses)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CliXor", BM_CliXor)
        ->Iterations(kRunPasses)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void CloseWindow()
{
    if (g_window != nullptr)
        forms::qt::Shutdown();
    g_window = nullptr;
}

} // namespace bench
