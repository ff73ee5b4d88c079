#include "forms/TaskbarProgress.h"

#include "forms/ProgressBar.h"

namespace forms {

TTaskbarProgress::TTaskbarProgress(TForm& form)
    : form_(&form)
{
}

TTaskbarProgress::TTaskbarProgress(std::unique_ptr<TTaskbarButton> button)
    : button_(std::move(button))
{
}

TTaskbarProgress::~TTaskbarProgress()
{
    Stop();
}

void TTaskbarProgress::Start(std::int64_t max)
{
    if (!button_ && form_ != nullptr)
        button_ = TaskbarButtonOf(*form_);
    if (!button_)
        return;
    max_ = max;
    shown_ = true;
    Show(0, true);
}

void TTaskbarProgress::SetPosition(std::int64_t position)
{
    if (shown_)
        Show(position, false);
}

void TTaskbarProgress::Stop()
{
    if (!shown_)
        return;
    shown_ = false;
    button_->HideProgress();
}

// A thousandth is finer than any taskbar draws; passing on every chunk of a
// large file would only keep the desktop busy.
void TTaskbarProgress::Show(std::int64_t position, bool always)
{
    TScaledRange scaled = ScaleToInt32(0, max_, position);
    // An empty file shows an empty bar, as the window's does, without
    // handing the desktop a range of nothing.
    if (scaled.Max <= 0)
        scaled = {0, 1, 0};
    const int thousandth = static_cast<int>(std::int64_t{scaled.Position} * 1000 / scaled.Max);
    const bool end = scaled.Position == scaled.Max && lastPosition_ != scaled.Max;
    if (!always && !end && thousandth == lastThousandth_)
        return;
    lastPosition_ = scaled.Position;
    lastThousandth_ = thousandth;
    button_->ShowProgress(scaled.Position, scaled.Max);
}

} // namespace forms
