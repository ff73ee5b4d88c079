#include "forms/Label.h"

#include "forms/win32/Win32Native.h"

#include <algorithm>

namespace forms {

// A label is as large as its text in the window's font; it keeps its left
// and top edge and grows to the right.
void win32::FitLabel(HWND label, const TNativeForm& form, const std::string& text, int designedHeight)
{
    HDC dc = GetDC(label);
    HGDIOBJ old = SelectObject(dc, form.font);
    RECT r{0, 0, 0, 0};
    DrawTextA(dc, text.empty() ? " " : text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    const int width = text.empty() ? 0 : r.right - r.left;
    const int height = std::max<int>(r.bottom - r.top, win32::Scale(form, designedHeight));
    // Most new counts are as wide as the last; resizing costs a trip to the
    // window system even then.
    RECT now;
    GetWindowRect(label, &now);
    if (now.right - now.left != width || now.bottom - now.top != height)
        SetWindowPos(label, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TLabel::TLabel(TForm& form, const TComponentDesc& desc)
    : TControl(form, desc),
      caption_(desc.Caption)
{
    // SS_NOPREFIX: captions are data (paths, counts); an ampersand is shown
    // as it is.
    HWND hwnd = win32::CreateControl(form, desc, "STATIC", SS_LEFT | SS_NOPREFIX);
    native_ = std::make_unique<TNativeControl>(TNativeControl{hwnd});
    win32::FitLabel(hwnd, form.Native(), caption_, desc.Height);
}

void TLabel::ShowCaption()
{
    SetWindowTextA(native_->hwnd, caption_.c_str());
    win32::FitLabel(native_->hwnd, static_cast<TForm*>(Owner())->Native(), caption_, desc_.Height);
}

} // namespace forms
