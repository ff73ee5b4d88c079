// When a control's values reach its native widget: at once after a quiet
// frame, else the latest of them when the frame is over, and in the same
// show as every other control's; on a clock and timers of the test's own, so
// no test waits.
#include "forms/FramePacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using forms::TFramePacer;
using forms::TFrameTimer;
using Clock = TFrameTimer::Clock;

class FakeTimer;

// The test's clock, shared by the pacers of one window as the steady clock
// is, and their timers.
struct Scene {
    Clock::time_point now{};
    Clock::duration frame = forms::FrameOfRate(60);
    int starts = 0;
    std::vector<FakeTimer*> timers;

    // The clock moves on; the timers that came due meanwhile call back, as
    // the message loop would.
    void Pass(Clock::duration d);
    // The clock moves on with no message loop running (the XOR run on
    // Windows lets no timer through).
    void PassWithoutTimers(Clock::duration d) { now += d; }
};

// due: when the timer is due, nullopt while it is stopped; kept by the
// control, so that a test still sees it once the timer is gone.
class FakeTimer final : public TFrameTimer {
public:
    FakeTimer(Scene& scene, std::optional<Clock::time_point>& due)
        : due(due),
          scene_(scene)
    {
        scene_.timers.push_back(this);
    }
    ~FakeTimer() override
    {
        due.reset();
        std::erase(scene_.timers, this);
    }
    Clock::time_point Now() const override { return scene_.now; }
    Clock::duration Frame() const override { return scene_.frame; }
    void Start(Clock::duration delay) override
    {
        ++scene_.starts;
        due = scene_.now + delay;
    }
    void Stop() override { due.reset(); }

    std::optional<Clock::time_point>& due;

private:
    Scene& scene_;
};

void Scene::Pass(Clock::duration d)
{
    now += d;
    for (FakeTimer* timer : std::vector<FakeTimer*>(timers))
        if (std::find(timers.begin(), timers.end(), timer) != timers.end() && timer->due && *timer->due <= now) {
            timer->due.reset();
            timer->OnElapsed();
        }
}

// A control whose native widget records every value handed to it; on a
// scene of its own unless it shares one with other controls.
struct Control {
    std::unique_ptr<Scene> ownScene;
    Scene& scene;
    std::optional<Clock::time_point> due;
    FakeTimer* timer = nullptr;
    std::string value;
    std::vector<std::string> shown;
    std::unique_ptr<TFramePacer> pacer;

    Control()
        : ownScene(std::make_unique<Scene>()),
          scene(*ownScene)
    {
        Make();
    }
    explicit Control(Scene& shared)
        : scene(shared)
    {
        Make();
    }
    void Make()
    {
        auto owned = std::make_unique<FakeTimer>(scene, due);
        timer = owned.get();
        pacer = std::make_unique<TFramePacer>(std::move(owned), [this] { shown.push_back(value); });
    }

    void Set(std::string v)
    {
        value = std::move(v);
        pacer->Changed();
    }
    void Pass(Clock::duration d) { scene.Pass(d); }
    void PassWithoutTimers(Clock::duration d) { scene.PassWithoutTimers(d); }
    const std::optional<Clock::time_point>& Due() const { return due; }
};

TEST(FramePacer, ShowsAtOnceAfterAQuietFrameAndTheLatestValueWhenTheFrameIsOver)
{
    Control c;
    c.Set("1");
    EXPECT_EQ(c.shown, (std::vector<std::string>{"1"})) << "the first change is shown at once";
    EXPECT_FALSE(c.Due()) << "nothing pending, no timer";

    // A run's chunks, a millisecond apart: coalesced into one show at the
    // end of the frame that began with the first.
    for (int k = 2; k <= 5; ++k) {
        c.Pass(1ms);
        c.Set(std::to_string(k));
    }
    EXPECT_EQ(c.shown, (std::vector<std::string>{"1"}));
    EXPECT_TRUE(c.pacer->Pending());
    ASSERT_TRUE(c.Due());
    EXPECT_EQ(*c.Due(), Clock::time_point{} + c.scene.frame) << "due when the frame of the first show is over";
    EXPECT_EQ(c.scene.starts, 1) << "one timer for the whole frame";
    c.Pass(c.scene.frame - 4ms);
    EXPECT_EQ(c.shown, (std::vector<std::string>{"1", "5"})) << "the trailing edge shows the latest value";
    EXPECT_FALSE(c.pacer->Pending());

    // Then nothing changes for a long while: the next change is shown at once.
    c.Pass(1s);
    c.Set("6");
    EXPECT_EQ(c.shown, (std::vector<std::string>{"1", "5", "6"}));
}

TEST(FramePacer, WithoutTimersAChangeAFrameAfterTheLastShowIsShownAtOnce)
{
    Control c;
    int sets = 0;
    for (int ms = 0; ms < 100; ++ms) {
        c.Set(std::to_string(ms));
        ++sets;
        c.PassWithoutTimers(1ms);
    }
    // Each show begins a frame of 16.7 ms, and the first change after it
    // shows at once.
    EXPECT_EQ(c.shown, (std::vector<std::string>{"0", "17", "34", "51", "68", "85"})) << sets << " changes";
}

TEST(FramePacer, FollowsTheFrameOfTheScreenItStandsOnWithinASecond)
{
    Control c;
    c.scene.frame = forms::FrameOfRate(144);
    c.Set("a"); // the first show asks for the frame
    c.PassWithoutTimers(7ms);
    c.Set("b");
    EXPECT_EQ(c.shown, (std::vector<std::string>{"a", "b"})) << "7 ms is a whole frame at 144 Hz";

    // Moved to a 60 Hz screen: the pacer keeps the frame it knows for up to
    // a second, then asks again.
    c.scene.frame = forms::FrameOfRate(60);
    c.PassWithoutTimers(7ms);
    c.Set("c");
    EXPECT_EQ(c.shown, (std::vector<std::string>{"a", "b", "c"})) << "still 144 Hz";
    c.PassWithoutTimers(1s);
    c.Set("d"); // a quiet second: shown, and the frame asked again
    c.PassWithoutTimers(8ms);
    c.Set("e");
    EXPECT_EQ(c.shown, (std::vector<std::string>{"a", "b", "c", "d"})) << "8 ms is no whole frame at 60 Hz";
    EXPECT_TRUE(c.pacer->Pending());
}

TEST(FramePacer, ShowAllPendingShowsWhatEveryControlHoldsBackAndNothingElse)
{
    Scene scene;
    Control done(scene), bar(scene), idle(scene);
    {
        const TFramePacer::Together together;
        for (Control* c : {&done, &bar, &idle})
            c->Set("0");
    }
    scene.Pass(1ms);
    done.Set("65536");
    bar.Set("65536");
    ASSERT_TRUE(done.pacer->Pending() && bar.pacer->Pending());

    TFramePacer::ShowAllPending();
    EXPECT_EQ(done.shown, (std::vector<std::string>{"0", "65536"}));
    EXPECT_EQ(bar.shown, (std::vector<std::string>{"0", "65536"}));
    EXPECT_EQ(idle.shown, (std::vector<std::string>{"0"})) << "nothing pending, nothing shown again";
    EXPECT_FALSE(done.Due()) << "nothing left for the timer";

    // The flush is no paced show: the frame still runs from the show at 0.
    done.Pass(1ms);
    done.Set("131072");
    EXPECT_TRUE(done.pacer->Pending());
    done.Pass(done.scene.frame);
    EXPECT_EQ(done.shown, (std::vector<std::string>{"0", "65536", "131072"}));
}

// The count and the bar of a run, sampled as a screen reader or the eye
// would: between two passes of the message loop, never inside one.
TEST(FramePacer, ControlsChangedTogetherAgreeAtEveryPassOfTheLoop)
{
    Scene scene;
    Control done(scene), bar(scene);
    // The count was shown alone a little before the run, so its frame and a
    // frame of the bar's own would not begin together.
    done.Set("0");
    scene.Pass(10ms);
    for (int k = 1; k <= 200; ++k) {
        {
            const TFramePacer::Together together;
            done.Set(std::to_string(k));
            bar.Set(std::to_string(k));
        }
        scene.Pass(300us);
        ASSERT_FALSE(bar.shown.empty() && done.shown.back() != "0") << "the count moved without the bar";
        if (!bar.shown.empty()) {
            ASSERT_EQ(done.shown.back(), bar.shown.back()) << "after chunk " << k;
        }
    }
    // 60 ms of chunks: a show a frame, and the last one's values pending.
    EXPECT_GE(bar.shown.size(), 3u);
    EXPECT_LE(bar.shown.size(), 5u);
    scene.Pass(scene.frame);
    EXPECT_EQ(done.shown.back(), "200");
    EXPECT_EQ(bar.shown.back(), "200");

    // One at a time, on a frame already running, they still show together.
    scene.Pass(1ms);
    done.Set("201");
    scene.Pass(1ms);
    bar.Set("201");
    EXPECT_EQ(done.shown.back(), "200") << "within the frame";
    scene.Pass(scene.frame);
    EXPECT_EQ(done.shown.back(), "201");
    EXPECT_EQ(bar.shown.back(), "201");
}

TEST(FramePacer, ShowNowShowsAtOnceAndDropsWhatWasPending)
{
    Control c;
    c.Set("0");
    c.Pass(1ms);
    c.Set("1");
    c.value = "range";
    c.pacer->ShowNow();
    EXPECT_EQ(c.shown, (std::vector<std::string>{"0", "range"}));
    EXPECT_FALSE(c.pacer->Pending());
    EXPECT_FALSE(c.Due());
    c.pacer->ShowNow();
    EXPECT_EQ(c.shown.size(), 3u) << "ShowNow shows whether anything was pending or not";
}

TEST(FramePacer, AControlGoneWithAChangePendingLeavesNoTimerAndNoEntryBehind)
{
    Scene scene;
    auto gone = std::make_unique<Control>(scene);
    Control stays(scene);
    gone->Set("0");
    gone->Pass(1ms);
    gone->Set("1");
    ASSERT_TRUE(gone->Due());
    gone->pacer.reset();
    EXPECT_FALSE(gone->Due()) << "the timer is stopped";
    gone.reset();

    scene.Pass(1s);
    stays.Set("0");
    stays.Pass(1ms);
    stays.Set("1");
    // Would call the destroyed control's show if it were still listed.
    TFramePacer::ShowAllPending();
    EXPECT_EQ(stays.shown, (std::vector<std::string>{"0", "1"}));
}

TEST(FramePacer, FrameOfRateTakesThePlatformsRateOrSixtyHertz)
{
    struct Row {
        double hertz;
        double expectedMs;
    };
    const double sixty = 1000.0 / 60;
    for (const Row& r : {Row{60, sixty}, Row{144, 1000.0 / 144}, Row{59.94, 1000.0 / 59.94}, Row{0, sixty},
                         Row{1, sixty}, Row{-75, sixty}, Row{5000, sixty}}) {
        const double ms = std::chrono::duration<double, std::milli>(forms::FrameOfRate(r.hertz)).count();
        EXPECT_NEAR(ms, r.expectedMs, 1e-3) << r.hertz << " Hz";
    }
}

} // namespace
