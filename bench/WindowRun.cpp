#include "bench/WindowRun.h"

#include "bench/BoxWatcher.h"
#include "cipher/RunFile.h"
#include "cipher/RunMessages.h"
#include "forms/System.h"

#include <algorithm>
#include <chrono>
#include <numeric>

namespace bench {

namespace {
using Clock = std::chrono::steady_clock;
} // namespace

WindowRun TimeWindowRun(forms::TButton& command)
{
    WindowRun result;
    Clock::time_point yes{};
    Clock::time_point completed{};
    bool answered = false;
    const BoxWatcher watcher([&](const std::string& text) {
        if (text == "Proceed?" && !answered) {
            answered = true;
            yes = Clock::now();
        } else if (text == cipher::MsgCompleted && answered) {
            completed = Clock::now();
            result.completed = true;
        } else {
            result.otherBoxes += "\"" + text + "\" ";
        }
    });
    command.Click();
    if (result.completed)
        result.seconds = std::chrono::duration<double>(completed - yes).count();
    return result;
}

std::vector<double> PauseSamples(int count)
{
    std::vector<double> seconds;
    seconds.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const auto start = Clock::now();
        forms::Sleep(1);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return seconds;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

double Mean(const std::vector<double>& values)
{
    if (values.empty())
        return 0;
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

InPlaceAgainstFloor TimeInPlaceRun(forms::TButton& command, std::int64_t fileSize, int pausesEachSide)
{
    InPlaceAgainstFloor result;
    std::vector<double> pauses = PauseSamples(pausesEachSide);
    result.run = TimeWindowRun(command);
    const std::vector<double> after = PauseSamples(pausesEachSide);
    pauses.insert(pauses.end(), after.begin(), after.end());
    result.pauseSeconds = Mean(pauses);
    const std::int64_t chunks = (fileSize + cipher::ChunkSize - 1) / cipher::ChunkSize;
    result.floorSeconds = static_cast<double>(chunks) * result.pauseSeconds;
    if (result.run.completed && result.floorSeconds > 0)
        result.ratio = result.run.seconds / result.floorSeconds;
    return result;
}

} // namespace bench
