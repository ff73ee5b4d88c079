// The pacer's timer on Win32: a timer of the control's own window, and the
// refresh rate of the display the control is drawn on.
#include "forms/FramePacer.h"
#include "forms/win32/Win32Native.h"

#include <algorithm>

namespace forms {

namespace {

// The window property that leads a timer's call back to its object; gone
// with the object, so a WM_TIMER still queued after it finds nothing.
constexpr const char* TimerProperty = "MorvaneFrameTimer";
constexpr UINT_PTR TimerId = 1;

class Win32FrameTimer final : public TFrameTimer {
public:
    explicit Win32FrameTimer(const TControl& control)
        : control_(control)
    {
    }

    ~Win32FrameTimer() override
    {
        Stop();
        if (hwnd_ != nullptr && IsWindow(hwnd_))
            RemovePropA(hwnd_, TimerProperty);
    }

    Clock::duration Frame() const override
    {
        HWND hwnd = control_.Native().hwnd;
        HDC dc = GetDC(hwnd);
        const int hertz = GetDeviceCaps(dc, VREFRESH);
        ReleaseDC(hwnd, dc);
        return FrameOfRate(hertz);
    }

    void Start(Clock::duration delay) override
    {
        if (hwnd_ == nullptr) {
            hwnd_ = control_.Native().hwnd;
            SetPropA(hwnd_, TimerProperty, this);
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
        running_ =
            SetTimer(hwnd_, TimerId, static_cast<UINT>(std::max<long long>(ms, USER_TIMER_MINIMUM)), Elapsed) != 0;
    }

    void Stop() override
    {
        if (running_ && IsWindow(hwnd_))
            KillTimer(hwnd_, TimerId);
        running_ = false;
    }

private:
    static void CALLBACK Elapsed(HWND hwnd, UINT, UINT_PTR id, DWORD)
    {
        auto* timer = static_cast<Win32FrameTimer*>(GetPropA(hwnd, TimerProperty));
        if (timer == nullptr) {
            KillTimer(hwnd, id);
            return;
        }
        // Windows repeats a timer; this one is single-shot.
        timer->Stop();
        if (timer->OnElapsed)
            timer->OnElapsed();
    }

    const TControl& control_;
    HWND hwnd_ = nullptr;
    bool running_ = false;
};

} // namespace

std::unique_ptr<TFrameTimer> FrameTimerOf(const TControl& control)
{
    return std::make_unique<Win32FrameTimer>(control);
}

} // namespace forms
