#pragma once

#include "forms/Control.h"
#include "forms/FramePacer.h"

#include <cstdint>

namespace forms {

// A horizontal bar. Min, Max and Position take 64-bit counts, so a file of any
// size can drive it directly; the bar shows them scaled onto its own 32-bit
// range. A Max below Min is refused with an Exception. The properties hold
// their values at once; a new range reaches the screen at once too, while
// the position, which a run moves after every chunk, reaches it at the
// display's pace.
class TProgressBar : public TControl {
    std::int64_t GetMin() const { return min_; }
    std::int64_t GetMax() const { return max_; }
    std::int64_t GetPosition() const { return position_; }
    void SetMin(const std::int64_t& value);
    void SetMax(const std::int64_t& value);
    void SetPosition(const std::int64_t& value);

public:
    TProgressBar(TForm& form, const TComponentDesc& desc);

    TProperty<TProgressBar, std::int64_t, &TProgressBar::GetMin, &TProgressBar::SetMin> Min{this};
    TProperty<TProgressBar, std::int64_t, &TProgressBar::GetMax, &TProgressBar::SetMax> Max{this};
    TProperty<TProgressBar, std::int64_t, &TProgressBar::GetPosition, &TProgressBar::SetPosition> Position{this};

private:
    void CreateNative(TForm& form); // backend
    void Show();                    // hands the scaled values to the native bar
    void ShowNative(int min, int max, int position);

    std::int64_t min_ = 0;
    std::int64_t max_ = 100;
    std::int64_t position_ = 0;
    // Declared last, so that it and its timer go before anything it shows.
    TFramePacer shown_{FrameTimerOf(*this), [this] { Show(); }};
};

struct TScaledRange {
    int Min, Max, Position;
};
// The largest power-of-two scaling that fits min..max into 32 bits; the
// identity while it already fits. Position is clamped into the range.
TScaledRange ScaleToInt32(std::int64_t min, std::int64_t max, std::int64_t position);

} // namespace forms
