/*
 * Times runs started by a button click and expresses each as a multiple of the least time its
 * pauses could take. A round goes through the three variants in turn: switches are set, pauses
 * sampled, the button clicked, pauses sampled again, and the ratio is appended to the caller's
 * InPlaceRounds. The summary later reduces those lists to medians, so it comes after the last
 * round.
 */
#include "bench/WindowRun.h"

#include "bench/BoxWatcher.h"
#include "bench/Summary.h"
#include "cipher/NoteStore.h"
#include "cipher/RunFile.h"
#include "cipher/RunMessages.h"
#include "forms/System.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <tuple>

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
    // Declared after the locals it captures by reference, so it is destroyed before them. Only the
    // first "Proceed?" starts the clock; a repeated one, or a completion box that comes before it,
    // is recorded among the other boxes.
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
    // The result is read as soon as this returns, so the whole run has to happen inside the call.
    // The watcher's timer fires from the message loops running within it.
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

// Takes a copy because nth_element reorders it. With an even count the upper middle is returned,
// not an average: 1, 2, 3, 4 gives 3.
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
    // The 0.0 makes the sum a double; an int 0 would truncate every step and lose pauses of about
    // 0.001 s.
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
    // Rounds up, since a partial last chunk is followed by a pause too: one byte more than a chunk
    // counts as 2. With 16384 chunks and a 1.06 ms mean pause the floor is about 17.37 s, so a
    // 17.8 s run has a ratio near 1.025.
    const std::int64_t chunks = (fileSize + cipher::ChunkSize - 1) / cipher::ChunkSize;
    result.floorSeconds = static_cast<double>(chunks) * result.pauseSeconds;
    // Otherwise the ratio stays 0, which is no measurement; check run.completed before using it.
    if (result.run.completed && result.floorSeconds > 0)
        result.ratio = result.run.seconds / result.floorSeconds;
    return result;
}

const char* NameOf(RunVariant variant)
{
    switch (variant) {
    case RunVariant::Whole: return "with notes and syncs";
    case RunVariant::WithoutNotes: return "without notes";
    case RunVariant::WithoutSyncs: break;
    }
    return "without syncs";
}

std::string TimeInPlaceRound(forms::TButton& command, std::int64_t fileSize, int pausesEachSide, InPlaceRounds& rounds,
                             const std::function<bool()>& before,
                             const std::function<void(RunVariant, const InPlaceAgainstFloor&)>& seen)
{
    for (const RunVariant variant : {RunVariant::Whole, RunVariant::WithoutNotes, RunVariant::WithoutSyncs}) {
        // A failure here or below returns at once and keeps what earlier variants added, so the
        // lists may then differ in length.
        if (!before())
            return "cannot set the target up for a pass";
        cipher::KeepNotes(variant != RunVariant::WithoutNotes);
        cipher::SyncRuns(variant != RunVariant::WithoutSyncs);
        const InPlaceAgainstFloor pass = TimeInPlaceRun(command, fileSize, pausesEachSide);
        // Both switches go back on before the result is checked, so a failed pass does not leave
        // notes or syncs off for later runs.
        cipher::KeepNotes(true);
        cipher::SyncRuns(true);
        if (!pass.run.completed)
            return "the run " + std::string(NameOf(variant)) + " did not complete; boxes: " + pass.run.otherBoxes;
        seen(variant, pass);
        switch (variant) {
        case RunVariant::Whole:
            // The pauses and run times quoted in the summary come from this variant alone, to
            // match the ratio they stand beside.
            rounds.whole.push_back(pass.ratio);
            rounds.pauses.push_back(pass.pauseSeconds);
            rounds.runs.push_back(pass.run.seconds);
            break;
        case RunVariant::WithoutNotes: rounds.withoutNotes.push_back(pass.ratio); break;
        case RunVariant::WithoutSyncs: rounds.withoutSyncs.push_back(pass.ratio); break;
        }
    }
    return {};
}

void SummariseInPlaceRounds(const std::string& what, const InPlaceRounds& rounds, std::int64_t fileSize,
                            double floorTarget, double noteBudget, double syncBudget)
{
    // An empty list would make spread dereference end() and give a median of 0 to divide by.
    if (rounds.whole.empty() || rounds.withoutNotes.empty() || rounds.withoutSyncs.empty())
        return;
    // The spread beside each median: on a shared machine one pass may land
    // beside another program's build.
    const auto spread = [](const std::vector<double>& v) {
        char text[40];
        std::snprintf(text, sizeof text, "%.3f to %.3f", *std::min_element(v.begin(), v.end()),
                      *std::max_element(v.begin(), v.end()));
        return std::string(text);
    };
    const double whole = Median(rounds.whole);
    char note[240];
    std::snprintf(note, sizeof note,
                  "median of %zu passes (%s); run %.2f s, floor %lld x %.4f ms mean pause; notes and syncs on",
                  rounds.whole.size(), spread(rounds.whole).c_str(), Median(rounds.runs),
                  static_cast<long long>(fileSize / cipher::ChunkSize), Median(rounds.pauses) * 1e3);
    AddToSummary(what + ", time vs floor", whole, Goal::AtMost, floorTarget, note);
    // Pointers keep the tuples from copying the vectors. Each cost is a ratio of two medians
    // already relative to their own floors, which evens out pauses that differed between passes:
    // 1.0300 with and 1.0150 without gives about 1.015, within a budget of 1.02.
    for (const auto& [without, name, budget] : {std::tuple{&rounds.withoutNotes, "notes", noteBudget},
                                                std::tuple{&rounds.withoutSyncs, "syncs", syncBudget}}) {
        std::snprintf(note, sizeof note, "%.4f vs %.4f of the floor; medians of %zu passes each, without %s %s", whole,
                      Median(*without), without->size(), name, spread(*without).c_str());
        AddToSummary(what + ", with " + name + " vs without", whole / Median(*without), Goal::AtMost, budget, note);
    }
}

} // namespace bench
