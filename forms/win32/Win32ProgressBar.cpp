#include "forms/ProgressBar.h"

#include "forms/win32/Win32Native.h"

#include <commctrl.h>

namespace forms {

void TProgressBar::CreateNative(TForm& form)
{
    native_ = std::make_unique<TNativeControl>(TNativeControl{win32::CreateControl(form, desc_, PROGRESS_CLASSA, 0)});
}

void TProgressBar::ShowNative(int min, int max, int position)
{
    // PBM_SETRANGE32: the 16-bit PBM_SETRANGE would cut counts above 65535.
    // A new range repaints the whole bar, so an unchanged one is not sent
    // again with every position.
    PBRANGE range{};
    SendMessageA(native_->hwnd, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    if (range.iLow != min || range.iHigh != max)
        SendMessageA(native_->hwnd, PBM_SETRANGE32, static_cast<WPARAM>(min), static_cast<LPARAM>(max));
    SendMessageA(native_->hwnd, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

} // namespace forms
