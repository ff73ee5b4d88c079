/*
 * Keeps a 64-bit range and position and shows them on a 32-bit native bar; the setters hold the
 * position inside the range, and the pacer's callback, Show, scales the current fields afresh.
 */
#include "forms/ProgressBar.h"

#include <algorithm>
#include <limits>

namespace forms {

TScaledRange ScaleToInt32(std::int64_t min, std::int64_t max, std::int64_t position)
{
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    int shift = 0;
    // One shift serves both ends, so proportions survive: 0..4294967296 needs a shift of 2 and
    // becomes 0..1073741824.
    while ((min >> shift) < lo || (max >> shift) > hi)
        ++shift;
    // std::clamp needs an upper bound no lower than min.
    const std::int64_t pos = std::clamp(position, min, std::max(min, max));
    return {static_cast<int>(min >> shift), static_cast<int>(max >> shift), static_cast<int>(pos >> shift)};
}

TProgressBar::TProgressBar(TForm& form, const TComponentDesc& desc)
    : TControl(form, desc),
      min_(desc.Min),
      max_(desc.Max),
      position_(desc.Position)
{
    CreateNative(form);
    Show();
}

void TProgressBar::SetMin(const std::int64_t& value)
{
    // Checked before any change, so a refusal leaves the bar as it was; moving 0..100 to 200..300
    // therefore takes Max first.
    if (value > max_)
        throw Exception("Property value out of range");
    min_ = value;
    position_ = std::max(position_, min_);
    shown_.ShowNow();
}

void TProgressBar::SetMax(const std::int64_t& value)
{
    if (value < min_)
        throw Exception("Property value out of range");
    max_ = value;
    position_ = std::min(position_, max_);
    shown_.ShowNow();
}

void TProgressBar::SetPosition(const std::int64_t& value)
{
    position_ = std::clamp(value, min_, max_);
    shown_.Changed();
}

void TProgressBar::Show()
{
    const TScaledRange scaled = ScaleToInt32(min_, max_, position_);
    ShowNative(scaled.Min, scaled.Max, scaled.Position);
}

} // namespace forms
