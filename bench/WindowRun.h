// Whole runs through the real main window, the same on every backend: the
// command pressed, "Proceed?" answered Yes, the run timed until its closing
// box appears. Against them, the cost of the pause an in-place run makes
// after every chunk, measured in the same process.
#pragma once

#include "forms/Button.h"

#include <cstdint>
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

} // namespace bench
