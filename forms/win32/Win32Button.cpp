#include "forms/Button.h"

#include "forms/win32/Win32Native.h"

namespace forms {

TButton::TButton(TForm& form, const TComponentDesc& desc)
    : TControl(form, desc),
      caption_(desc.Caption)
{
    // A plain push button: none is the window's default, so Enter presses
    // only the one that has the focus.
    HWND hwnd = win32::CreateControl(form, desc, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP);
    // The form routes BN_CLICKED back to this object through the handle.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    native_ = std::make_unique<TNativeControl>(TNativeControl{hwnd});
}

void TButton::SetCaption(const std::string& value)
{
    caption_ = value;
    SetWindowTextA(native_->hwnd, value.c_str());
}

} // namespace forms
