// Whole runs through the real main window, the same on every backend: the
// command pressed, "Proceed?" answered Yes, the run timed until its closing
// box appears. Against them, the cost of the pause an in-place run makes
// after every chunk, measured in the same process.
#pragma once

#include "forms/Button.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct WindowRun {
    bool completed = false;
    // From pressing Yes to the closing "Cipher completed" box appearing.
    double seconds = 0;
    // The boxes other than those two, for the error message.
    std::string otherBoxes;
};

WindowRun TimeWindowRun(forms::TButton& command);

// `count` pauses of forms::Sleep(1), the one a run makes, each in seconds.
std::vector<double> PauseSamples(int count);
double Median(std::vector<double> values);
double Mean(const std::vector<double>& values);

// One in-place run against the least it can take: a pause after each of its
// chunks. The pauses are sampled right before and right after the run, so
// that both see the machine as the run did. The floor is a sum of pauses,
// so it takes their mean: a pause now and then that oversleeps by a few
// milliseconds is as much a part of the run's own pauses.
struct InPlaceAgainstFloor {
    WindowRun run;
    double pauseSeconds = 0;
    double floorSeconds = 0;
    double ratio = 0;
};

InPlaceAgainstFloor TimeInPlaceRun(forms::TButton& command, std::int64_t fileSize, int pausesEachSide);

// The in-place run with its notes and syncs, without notes, and with notes
// but no syncs, each against its floor, passes taken in turn so that all
// three see the machine alike: what the notes and the syncs cost is told in
// the same run.
struct InPlaceRounds {
    std::vector<double> whole, withoutNotes, withoutSyncs;
    // Of the passes with everything on.
    std::vector<double> pauses, runs;
};

enum class RunVariant { Whole, WithoutNotes, WithoutSyncs };
const char* NameOf(RunVariant variant);

// One pass of each variant into rounds. before: called ahead of each pass,
// false to give up; seen: after each pass that completed. Empty, or why the
// round failed.
std::string TimeInPlaceRound(forms::TButton& command, std::int64_t fileSize, int pausesEachSide, InPlaceRounds& rounds,
                             const std::function<bool()>& before,
                             const std::function<void(RunVariant, const InPlaceAgainstFloor&)>& seen);

// The rounds' three figures in the summary, what naming the run: its time
// against the floor and what the notes and the syncs add.
void SummariseInPlaceRounds(const std::string& what, const InPlaceRounds& rounds, std::int64_t fileSize,
                            double floorTarget, double noteBudget, double syncBudget);

} // namespace bench
