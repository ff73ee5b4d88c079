#include "forms/FramePacer.h"

namespace forms {

TFramePacer* TFramePacer::first_ = nullptr;
bool TFramePacer::shownOnce_ = false;
TFrameTimer::Clock::time_point TFramePacer::lastShown_;
int TFramePacer::together_ = 0;

TFrameTimer::Clock::duration FrameOfRate(double hertz)
{
    constexpr double Fallback = 60;
    // Below 20 Hz no display would be called one; above 1000 Hz no display
    // is made. Either is a platform guessing.
    if (!(hertz >= 20 && hertz <= 1000))
        hertz = Fallback;
    return std::chrono::duration_cast<TFrameTimer::Clock::duration>(std::chrono::duration<double>(1.0 / hertz));
}

TFramePacer::TFramePacer(std::unique_ptr<TFrameTimer> timer, std::function<void()> show)
    : timer_(std::move(timer)),
      show_(std::move(show))
{
    timer_->OnElapsed = [this] { Elapsed(); };
    next_ = first_;
    if (first_ != nullptr)
        first_->previous_ = this;
    first_ = this;
}

TFramePacer::~TFramePacer()
{
    // The timer goes with the pacer, so no call can come back to it.
    timer_->Stop();
    if (previous_ != nullptr)
        previous_->next_ = next_;
    else
        first_ = next_;
    if (next_ != nullptr)
        next_->previous_ = previous_;
    // The next window's controls begin afresh.
    if (first_ == nullptr)
        shownOnce_ = false;
}

void TFramePacer::Changed()
{
    pending_ = true;
    if (together_ == 0)
        Pace();
}

void TFramePacer::Pace()
{
    const TFrameTimer::Clock::time_point now = timer_->Now();
    // Asked again now and then, since the window may have moved to a screen
    // of another rate; not at every change, since asking the system may cost
    // more than the show itself.
    constexpr std::chrono::seconds AskAgainAfter{1};
    if (!frameKnown_ || now - frameAsked_ >= AskAgainAfter) {
        frame_ = timer_->Frame();
        frameAsked_ = now;
        frameKnown_ = true;
    }
    if (!shownOnce_ || now - lastShown_ >= frame_) {
        ShowFrame(now);
        return;
    }
    if (!timing_) {
        timing_ = true;
        timer_->Start(lastShown_ + frame_ - now);
    }
}

void TFramePacer::ShowNow()
{
    if (timing_) {
        timing_ = false;
        timer_->Stop();
    }
    pending_ = false;
    show_();
}

void TFramePacer::ShowPending()
{
    if (pending_)
        ShowNow();
}

void TFramePacer::ShowAllPending()
{
    for (TFramePacer* pacer = first_; pacer != nullptr; pacer = pacer->next_)
        pacer->ShowPending();
}

void TFramePacer::ShowFrame(TFrameTimer::Clock::time_point now)
{
    shownOnce_ = true;
    lastShown_ = now;
    ShowAllPending();
}

void TFramePacer::Elapsed()
{
    timing_ = false;
    if (pending_)
        ShowFrame(timer_->Now());
}

TFramePacer::Together::Together()
{
    ++together_;
}

TFramePacer::Together::~Together()
{
    if (--together_ > 0)
        return;
    // One pacer decides for all: a show shows every pending one, and a timer
    // for the end of the frame shows them all as well.
    for (TFramePacer* pacer = first_; pacer != nullptr; pacer = pacer->next_)
        if (pacer->pending_) {
            pacer->Pace();
            return;
        }
}

} // namespace forms
