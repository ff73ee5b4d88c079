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

// Every control's pacer keeps one frame with all the others: when one shows,
// every control with a change pending shows with it, so the count and the
// bar on the screen never stand a frame apart.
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

    // Changes made while one is alive are paced as one when the last one
    // goes: a count and its bar set one after the other reach the screen in
    // the same show, even when the first alone would have been shown at once.
    class Together {
    public:
        Together();
        ~Together();
        Together(const Together&) = delete;
        Together& operator=(const Together&) = delete;
    };

private:
    // Shows now if the frame is over, else makes sure a timer comes when it
    // is.
    void Pace();
    // Shows every pacer's pending values and begins a new frame at now.
    static void ShowFrame(TFrameTimer::Clock::time_point now);
    void Elapsed();

    std::unique_ptr<TFrameTimer> timer_;
    std::function<void()> show_;
    // A value the native widget has not had yet.
    bool pending_ = false;
    // The timer is started for the end of the frame.
    bool timing_ = false;
    TFrameTimer::Clock::duration frame_{};
    TFrameTimer::Clock::time_point frameAsked_;
    bool frameKnown_ = false;

    // Every pacer alive, for the shared frame. A plain list: nothing to tear
    // down at exit, whenever the last control goes.
    TFramePacer* previous_ = nullptr;
    TFramePacer* next_ = nullptr;
    static TFramePacer* first_;
    // The shared frame: when the last paced show was.
    static bool shownOnce_;
    static TFrameTimer::Clock::time_point lastShown_;
    static int together_;
};

} // namespace forms
