// The Linux benchmark: the byte loops and RC4 on one chunk, whole runs of
// the engine, the window and the command line over a warm 1 GiB file, and a
// summary of every ratio beside its target at the end.
#include "bench/BenchFiles.h"
#include "bench/Recorder.h"
#include "bench/Summary.h"
#include "bench/WholeRuns.h"
#include "forms/qt/QtBackend.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The window's runs hold off the session's end through logind and show
    // their progress to the desktop's launcher; neither may reach this
    // machine's own buses.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/morvane-bench", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/morvane-bench", 1);
    // The window is given no target on its command line; the benchmark sets
    // its paths.
    static char program[] = "morvane";
    static char* arguments[] = {program, nullptr};
    forms::qt::SetArguments(1, arguments);

    bench::RegisterByteRuleVariants();
    bench::RegisterRc4PerCore();
    bench::RegisterWholeRuns();

    const bench::ScratchFolder scratch;
    if (scratch.Path().empty()) {
        std::fprintf(stderr, "cannot make a scratch folder in $TMPDIR or /tmp\n");
        return 1;
    }
    bench::g_runFiles.target = (scratch.Path() / "target.bin").string();
    bench::g_runFiles.key = (scratch.Path() / "key.bin").string();
    if (!bench::WritePseudoRandom(bench::g_runFiles.target, bench::kRunFileSize, 1) ||
        !bench::WritePseudoRandom(bench::g_runFiles.key, bench::kRunFileSize, 2) ||
        !bench::Settle(bench::g_runFiles.target) || !bench::Settle(bench::g_runFiles.key) ||
        !bench::Warm(bench::g_runFiles.target, bench::kRunFileSize) ||
        !bench::Warm(bench::g_runFiles.key, bench::kRunFileSize)) {
        std::fprintf(stderr, "cannot set up the files in %s\n", scratch.Path().c_str());
        return 1;
    }

    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bench::SummariseByteLoops(reporter);
    bench::SummariseRc4(reporter);
    bench::CloseWindow();
    bench::PrintSummary();
    return 0;
}
