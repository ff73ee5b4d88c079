// What a run's progress on the taskbar entry is made of: the button hears
// the bar's scaled values, not more often than they visibly change, and is
// cleared once, whatever way the run ends.
#include "forms/TaskbarProgress.h"
#include "forms/ProgressBar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace {

struct Call {
    bool shown; // false: taken away
    int position = 0, max = 0;
    bool operator==(const Call&) const = default;
};

void PrintTo(const Call& c, std::ostream* os)
{
    if (c.shown)
        *os << c.position << " of " << c.max;
    else
        *os << "hidden";
}

Call Shown(int position, int max)
{
    return {true, position, max};
}
const Call Hidden{false};

class Recorder final : public forms::TTaskbarButton {
public:
    explicit Recorder(std::vector<Call>& calls)
        : calls_(calls)
    {
    }
    void ShowProgress(int position, int max) override { calls_.push_back(Shown(position, max)); }
    void HideProgress() override { calls_.push_back(Hidden); }

private:
    std::vector<Call>& calls_;
};

// A run's calls: Start(max), SetPosition for each of `positions`, Stop.
std::vector<Call> CallsOfRun(std::int64_t max, const std::vector<std::int64_t>& positions)
{
    std::vector<Call> calls;
    forms::TTaskbarProgress progress(std::make_unique<Recorder>(calls));
    progress.Start(max);
    for (const std::int64_t position : positions)
        progress.SetPosition(position);
    progress.Stop();
    return calls;
}

TEST(TaskbarProgress, ShowsTheBarsValuesAndClearsAtTheEnd)
{
    constexpr std::int64_t GiB = std::int64_t{1} << 30;
    struct Row {
        const char* why;
        std::int64_t max;
        std::vector<std::int64_t> positions;
        std::vector<Call> calls;
    };
    const Row rows[] = {
        {"three chunks and a ragged end: every chunk shows",
         3 * 65536 + 1234,
         {65536, 131072, 196608, 197842},
         {Shown(0, 197842), Shown(65536, 197842), Shown(131072, 197842), Shown(196608, 197842), Shown(197842, 197842),
          Hidden}},
        // 5 GiB does not fit into 32 bits: a quarter of every count, as on
        // the bar.
        {"5 GiB, scaled like the bar",
         5 * GiB,
         {GiB, 5 * GiB},
         {Shown(0, 5 << 28), Shown(1 << 28, 5 << 28), Shown(5 << 28, 5 << 28), Hidden}},
        {"an empty file: an empty bar, never a range of nothing", 0, {}, {Shown(0, 1), Hidden}},
        // Moves within the same thousandth are left out; the end never is.
        {"a thousandth at least, and always the end",
         1'000'000,
         {100, 999, 1000, 1999, 2000, 999'999, 1'000'000},
         {Shown(0, 1'000'000), Shown(1000, 1'000'000), Shown(2000, 1'000'000), Shown(999'999, 1'000'000),
          Shown(1'000'000, 1'000'000), Hidden}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CallsOfRun(row.max, row.positions), row.calls) << row.why;
}

TEST(TaskbarProgress, ALargeFileReachesTheButtonAboutAThousandTimes)
{
    // 64 GiB in 64 KiB chunks: a million chunks.
    constexpr std::int64_t chunk = 65536;
    constexpr std::int64_t total = std::int64_t{1} << 36;
    std::vector<std::int64_t> positions;
    for (std::int64_t done = chunk; done <= total; done += chunk)
        positions.push_back(done);
    const std::vector<Call> calls = CallsOfRun(total, positions);

    ASSERT_GE(calls.size(), 3u);
    EXPECT_LE(calls.size(), 1001u + 1u) << "at most one value per thousandth, and the clear";
    EXPECT_GE(calls.size(), 1000u) << "every thousandth shows";
    const forms::TScaledRange end = forms::ScaleToInt32(0, total, total);
    EXPECT_EQ(calls[calls.size() - 2], Shown(end.Position, end.Max)) << "the last value is the end";
    EXPECT_EQ(calls.back(), Hidden);
    for (std::size_t k = 1; k + 1 < calls.size(); ++k)
        ASSERT_LT(calls[k - 1].position, calls[k].position) << "call " << k;
}

TEST(TaskbarProgress, IsClearedOnceWhicheverWayTheRunIsLeft)
{
    std::vector<Call> calls;
    {
        forms::TTaskbarProgress progress(std::make_unique<Recorder>(calls));
        progress.Stop();
        EXPECT_EQ(calls, std::vector<Call>{}) << "nothing shown, nothing to clear";
        progress.Start(10);
        progress.Stop();
        progress.Stop();
        progress.SetPosition(5);
        EXPECT_EQ(calls, (std::vector<Call>{Shown(0, 10), Hidden})) << "cleared once; nothing shows after";
        calls.clear();
        // An exception from the platform leaves the scope without Stop.
        progress.Start(10);
        progress.SetPosition(5);
    }
    EXPECT_EQ(calls, (std::vector<Call>{Shown(0, 10), Shown(5, 10), Hidden}));
}

} // namespace
