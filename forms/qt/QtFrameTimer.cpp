// The pacer's timer on Qt: a single-shot QTimer, and the refresh rate of the
// screen the control's window stands on.
#include "forms/FramePacer.h"
#include "forms/qt/QtNative.h"

#include <QScreen>
#include <QTimer>

namespace forms {

namespace {

class QtFrameTimer final : public TFrameTimer {
public:
    explicit QtFrameTimer(const TControl& control)
        : control_(control)
    {
        timer_.setSingleShot(true);
        // A coarse timer may come a few milliseconds late, a good part of a
        // frame.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (OnElapsed)
                OnElapsed();
        });
    }

    Clock::duration Frame() const override
    {
        const QScreen* screen = control_.Native().widget->screen();
        return FrameOfRate(screen != nullptr ? screen->refreshRate() : 0);
    }

    void Start(Clock::duration delay) override { timer_.start(std::chrono::ceil<std::chrono::milliseconds>(delay)); }

    void Stop() override { timer_.stop(); }

private:
    const TControl& control_;
    QTimer timer_;
};

} // namespace

std::unique_ptr<TFrameTimer> FrameTimerOf(const TControl& control)
{
    return std::make_unique<QtFrameTimer>(control);
}

} // namespace forms
