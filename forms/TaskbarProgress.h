// A run's progress on the program's entry in the desktop's taskbar, beside
// the bar in the window: the taskbar button on Windows, the launcher entry
// on Linux desktops. Where the desktop offers none, nothing shows and
// nothing fails.
#pragma once

#include <cstdint>
#include <memory>

namespace forms {

class TForm;

// How one backend shows the progress; tests put a recorder in its place.
class TTaskbarButton {
public:
    virtual ~TTaskbarButton() = default;
    // Shows the progress at `position` of `max` (0 <= position <= max,
    // max > 0).
    virtual void ShowProgress(int position, int max) = 0;
    // Takes the progress away.
    virtual void HideProgress() = 0;
};

// Backend: the button of the taskbar entry that stands for `form`; null
// where the desktop has none to offer.
std::unique_ptr<TTaskbarButton> TaskbarButtonOf(TForm& form);

// Drives the button through one run, with counts of any size scaled as the
// progress bar scales them. The button hears only of changes that show: a
// thousandth of the way at least, and always the end of the way.
class TTaskbarProgress {
public:
    // The form's own button, asked for when a run starts.
    explicit TTaskbarProgress(TForm& form);
    explicit TTaskbarProgress(std::unique_ptr<TTaskbarButton> button);
    // Takes the progress away if a run is still showing.
    ~TTaskbarProgress();
    TTaskbarProgress(const TTaskbarProgress&) = delete;
    TTaskbarProgress& operator=(const TTaskbarProgress&) = delete;

    // Shows the progress at 0 of `max`.
    void Start(std::int64_t max);
    void SetPosition(std::int64_t position);
    // Takes the progress away; the next Start shows it again.
    void Stop();

private:
    void Show(std::int64_t position, bool always);

    TForm* form_ = nullptr;
    std::unique_ptr<TTaskbarButton> button_;
    bool shown_ = false;
    std::int64_t max_ = 0;
    int lastPosition_ = 0; // what the button shows, scaled
    int lastThousandth_ = 0;
};

} // namespace forms
