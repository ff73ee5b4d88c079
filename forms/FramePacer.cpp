#include "forms/FramePacer.h"

namespace forms {

TFramePacer* TFramePacer::first_ = nullptr;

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
}

void TFramePacer::Changed()
{
    const TFrameTimer::Clock::time_point now = timer_->Now();
    if (!shownOnce_ || now - lastShown_ >= frame_) {
        Show(now);
        return;
    }
    if (!pending_) {
        pending_ = true;
        timer_->Start(lastShown_ + frame_ - now);
    }
}

void TFramePacer::ShowNow()
{
    if (pending_) {
        pending_ = false;
        timer_->Stop();
    }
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

void TFramePacer::Show(TFrameTimer::Clock::time_point now)
{
    if (pending_) {
        pending_ = false;
        timer_->Stop();
    }
    // Asked again now and then, since the window may have moved to a screen
    // of another rate; not at every show, since asking the system may cost
    // more than the show itself.
    constexpr std::chrono::seconds AskAgainAfter{1};
    if (!shownOnce_ || now - frameAsked_ >= AskAgainAfter) {
        frame_ = timer_->Frame();
        frameAsked_ = now;
    }
    shownOnce_ = true;
    lastShown_ = now;
    show_();
}

void TFramePacer::Elapsed()
{
    if (pending_)
        Show(timer_->Now());
}

} // namespace forms
