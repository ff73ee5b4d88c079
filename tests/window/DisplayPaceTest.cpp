// The counters and the bar during a run: the properties hold every chunk's
// count at once (the run tests read them), while the native widgets take a
// new value at most once a display frame, always the count and the bar in
// the same one, never stay behind once the changes stop, and show the total
// before the closing message.
#include "WindowFixture.h"

#include "forms/FramePacer.h"

#include <chrono>
#include <optional>

using namespace test;
using Clock = std::chrono::steady_clock;

namespace {

struct PaceCase {
    const char* name;
    // XOR lets only the system's messages through between chunks, and its
    // timers may not fire then.
    bool keyFile;
    // The run pauses between chunks, so that it lasts many frames; XOR does
    // not, and may be over within one or two.
    bool lastsFrames;
};

void PrintTo(const PaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class DisplayPaceTest : public WindowTest, public ::testing::WithParamInterface<PaceCase> {};

} // namespace

TEST_P(DisplayPaceTest, TheWindowFollowsARunAtTheScreensPaceAndEndsOnTheTotal)
{
    constexpr std::int64_t size = std::int64_t{24} << 20; // 384 chunks
    const std::string total = std::to_string(size);
    WriteFile(dir("target.bin"), Pattern(size, 3));
    form->TargetPath = dir("target.bin");
    forms::TButton* command = form->Button2;
    if (GetParam().keyFile) {
        WriteFile(dir("key.bin"), Pattern(size, 4));
        form->KeyPath = dir("key.bin");
        command = form->Button3;
    }
    const Clock::duration frame = forms::FrameTimerOf(*form->Label1)->Frame();

    std::optional<NativeChanges> changes;
    Clock::time_point start;
    double frames = 0;
    int labelChanges = 0, barChanges = 0, samples = 0;
    std::string disagreement;
    answerer.Expect("Tesmody", "Proceed?", Press::Yes, [&](NativeBox) {
        changes.emplace(*form->Label1, *form->ProgressBar1);
        start = Clock::now();
    });
    answerer.Expect("Morvane", Completed, Press::Ok, [&](NativeBox) {
        frames = std::chrono::duration<double>(Clock::now() - start) / frame;
        labelChanges = changes->Label();
        barChanges = changes->Bar();
        samples = changes->Samples();
        disagreement = changes->FirstDisagreement();
        EXPECT_EQ(NativeTextOf(*form->Label1), total);
        EXPECT_EQ(NativeTextOf(*form->Label2), total);
        const NativeRange bar = NativeRangeOf(*form->ProgressBar1);
        EXPECT_EQ(bar.value, bar.max) << "the bar is full";
        EXPECT_EQ(ReadDisplay(), (Progress{total, total, 0, size, size}));
    });
    command->Click();
    EXPECT_TRUE(answerer.AllAnswered());

    // Each paced show begins a frame of its own. Besides them come the bar's
    // range, shown at once, and the show of what was pending before the box.
    const double most = frames + 4;
    if (GetParam().lastsFrames) {
        EXPECT_GT(labelChanges, 1) << "the count never moved during the run";
        EXPECT_GT(barChanges, 1) << "the bar never moved during the run";
        EXPECT_GT(samples, 1) << "the screen was never read during the run";
    }
    // The bar's position is the count itself below 2 GiB.
    EXPECT_EQ(disagreement, "") << "over " << samples << " readings";
    EXPECT_LE(labelChanges, most) << "over " << frames << " frames";
    EXPECT_LE(barChanges, most) << "over " << frames << " frames";
}

INSTANTIATE_TEST_SUITE_P(Runs, DisplayPaceTest,
                         ::testing::Values(PaceCase{"Invert", false, true}, PaceCase{"XOR", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, AfterABurstOfChangesTheScreenShowsTheLastOnceTheFrameIsOver)
{
    form->ProgressBar1->Max = 100;
    const NativeChanges changes(*form->Label1, *form->ProgressBar1);
    const Clock::time_point start = Clock::now();
    for (int k = 1; k <= 100; ++k) {
        form->Label1->Caption = std::to_string(k);
        form->ProgressBar1->Position = k;
    }
    // A burst within one frame reaches the screen at most once. One that a
    // busy machine stretched over more frames may rightly show more, so it
    // proves nothing here (the run tests count against the clock).
    if (Clock::now() - start < forms::FrameTimerOf(*form->Label1)->Frame()) {
        EXPECT_LE(changes.Bar(), 1) << "the bar took every value of the burst";
    }
    // Nothing changes after the burst, so only the timer the frame left
    // behind can bring the last values to the screen; however late a busy
    // machine lets it fire, it must come.
    const bool shown = ProcessMessagesUntil(
        [&] { return NativeTextOf(*form->Label1) == "100" && NativeRangeOf(*form->ProgressBar1).value == 100; });
    EXPECT_TRUE(shown) << "the screen stayed at \"" << NativeTextOf(*form->Label1) << "\" and "
                       << NativeRangeOf(*form->ProgressBar1).value;
}
