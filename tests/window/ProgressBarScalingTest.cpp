// Counts of any size on a bar whose native range is 32 bits.
#include "WindowFixture.h"

#include <limits>

using namespace test;
using forms::ScaleToInt32;
using forms::TScaledRange;

TEST(ProgressScaling, FitsAnyCountIntoThirtyTwoBits)
{
    constexpr std::int64_t i32max = std::numeric_limits<std::int32_t>::max();
    struct Row {
        std::int64_t min, max, position;
        TScaledRange expected;
    };
    const Row rows[] = {
        {0, 100, 50, {0, 100, 50}},
        {0, i32max, i32max, {0, int(i32max), int(i32max)}},                       // still fits: shown as is
        {0, i32max + 1, i32max + 1, {0, 1 << 30, 1 << 30}},                       // 2 GiB: halved
        {0, std::int64_t{5} << 30, std::int64_t{5} << 29, {0, 5 << 28, 5 << 27}}, // 5 GiB: a quarter
        {0, 100, 500, {0, 100, 100}},                                             // clamped into the range
    };
    for (const Row& r : rows) {
        const TScaledRange s = ScaleToInt32(r.min, r.max, r.position);
        EXPECT_EQ(std::tie(s.Min, s.Max, s.Position), std::tie(r.expected.Min, r.expected.Max, r.expected.Position))
            << r.max << " at " << r.position;
    }
}

TEST_F(WindowTest, TheBarKeepsFullCountsAndShowsThemScaled)
{
    const std::int64_t size = (std::int64_t{3} << 30) + 5; // 3 GiB and a bit
    form->ProgressBar1->Max = size;
    form->ProgressBar1->Position = size / 2;
    EXPECT_EQ(form->ProgressBar1->Max(), size);
    EXPECT_EQ(form->ProgressBar1->Position(), size / 2);
    const NativeRange bar = NativeRangeOf(*form->ProgressBar1);
    EXPECT_NEAR(double(bar.value) / bar.max, 0.5, 1e-6);

    EXPECT_THROW(form->ProgressBar1->Max = -1, forms::Exception) << "a Max below Min is refused";
    EXPECT_EQ(form->ProgressBar1->Max(), size);

    form->ProgressBar1->Max = 0; // an empty file: an empty bar, not a busy one
    const NativeRange empty = NativeRangeOf(*form->ProgressBar1);
#ifndef _WIN32
    EXPECT_NE(empty.min, empty.max) << "Qt shows an empty range as busy";
#endif
    EXPECT_EQ(empty.value, empty.min);
}
