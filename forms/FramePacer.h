// When a control hands its values to the native widget. A run changes the
// counters and the bar after every 64 KiB chunk, hundreds of times a second,
// and every change costs text layout, a repaint and window-system traffic
// that the display, showing some sixty frames a second, would mostly never
// show. The properties hold every value at once; the native widget gets them
// at most once a display frame, and always the latest.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace forms {

class TControl;

// What a pacer needs of the backend: a clock, the length of one frame of the
// display, and a single-shot timer that calls back from the message loop.
class TFrameTimer {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~TFrameTimer() = default;

    virtual Clock::time_point Now() const { return Clock::now(); }
    // One frame of the display the control stands on now; asked at the
    // first show and again about once a second.
    virtual Clock::duration Frame() const = 0;
    // Calls OnElapsed once, `delay` from now; starting again replaces the
    // call still pending.
    virtual void Start(Clock::duration delay) = 0;
    virtual void Stop() = 0;

    std::function<void()> OnElapsed;
};

// Backend: a timer whose frame is that of the screen `control` stands on.
// It may ask the control's native widget for its screen only once that
// widget exists, which is no sooner than the first Frame().
std::unique_ptr<TFrameTimer> FrameTimerOf(const TControl& control);

// One frame of a display that refreshes `hertz` times a second. A rate the
// platform does not know (0, or the 1 that stands for the hardware's default)
// or one no display has counts as 60 Hz.
TFrameTimer::Clock::duration FrameOfRate(double hertz);

class TFramePacer {
public:
    // `show` hands the control's present values to its native widget.
    TFramePacer(std::unique_ptr<TFrameTimer> timer, std::function<void()> show);
    ~TFramePacer();
    TFramePacer(const TFramePacer&) = delete;
    TFramePacer& operator=(const TFramePacer&) = delete;

    // The values changed. The first change after a frame without a show
    // (or the first ever) is shown at once; later ones wait for the end of
    // that frame, when the timer shows the latest of them.
    void Changed();
    // Shows the values now, whatever is pending. A one-off show is not
    // counted against the frame: the frame limits a stream of changes, and
    // the next change of the stream is paced as before.
    void ShowNow();
    void ShowPending();
    bool Pending() const { return pending_; }

    // Shows every control's pending values: before a modal box, whose own
    // loop the user waits in, the window must show where things stand.
    static void ShowAllPending();

private:
    void Show(TFrameTimer::Clock::time_point now);
    void Elapsed();

    std::unique_ptr<TFrameTimer> timer_;
    std::function<void()> show_;
    bool pending_ = false;
    bool shownOnce_ = false;
    TFrameTimer::Clock::time_point lastShown_;
    TFrameTimer::Clock::duration frame_{};
    TFrameTimer::Clock::time_point frameAsked_;

    // Every pacer alive, for ShowAllPending. A plain list: nothing to tear
    // down at exit, whenever the last control goes.
    TFramePacer* previous_ = nullptr;
    TFramePacer* next_ = nullptr;
    static TFramePacer* first_;
};

} // namespace forms
