// The benchmark binary's one reporter: prints as usual and keeps each
// benchmark's time and counters for the summary, with
// --benchmark_repetitions (or Repetitions()) the median, which a busy
// machine disturbs least, else the one run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    struct Kept {
        double time; // in the benchmark's own unit
        benchmark::UserCounters counters;
    };
    std::map<std::string, Kept> kept;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if ((run.run_type == Run::RT_Iteration && run.repetitions <= 1) ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                kept[run.run_name.str()] = {run.GetAdjustedRealTime(), run.counters};
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Each part's own lines of the summary, from what the reporter kept.
void RegisterByteRuleVariants();
void SummariseByteLoops(const RecordingReporter& recorded);
void RegisterRc4PerCore();
void SummariseRc4(const RecordingReporter& recorded);
// The runs through the window and of the command line; main() calls it once
// the engine's runs are registered, so that these come after the limit.
void RegisterWholeRuns();
// Takes the window and the application down, if they came up.
void CloseWindow();

} // namespace bench
