#include "forms/Edit.h"

#include "cipher/Wipe.h"
#include "cipher/WidePath_win.h"
#include "forms/win32/Win32Native.h"

namespace forms {

TEdit::TEdit(TForm& form, const TComponentDesc& desc)
    : TControl(form, desc)
{
    const DWORD style = ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP | (desc.Password ? ES_PASSWORD : 0);
    native_ = std::make_unique<TNativeControl>(
        TNativeControl{win32::CreateControl(form, desc, "EDIT", style, WS_EX_CLIENTEDGE, true)});
    // No limit of our own: the default of 32767 characters is lifted, and
    // the command that uses the text checks its length.
    SendMessageA(native_->hwnd, EM_LIMITTEXT, 0, 0);
}

std::string TEdit::GetText() const
{
    return win32::WindowText(native_->hwnd);
}

bool TEdit::TextInCodePage() const
{
    std::wstring wide(static_cast<std::size_t>(GetWindowTextLengthW(native_->hwnd)) + 1, L'\0');
    wide.resize(static_cast<std::size_t>(GetWindowTextW(native_->hwnd, wide.data(), static_cast<int>(wide.size()))));
    std::string narrow;
    const bool held = cipher::AnsiBytes(wide, narrow);
    cipher::SecureWipe(narrow);
    cipher::SecureWipe(wide.data(), wide.size() * sizeof(wchar_t));
    return held;
}

void TEdit::SetText(const std::string& value)
{
    SetWindowTextA(native_->hwnd, value.c_str());
}

} // namespace forms
