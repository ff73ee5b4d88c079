#include "forms/win32/Win32Native.h"

namespace forms {

namespace win32 {

int Scale(const TNativeForm& form, int pixels)
{
    // Rounds to the nearest pixel: 15 at 120 dpi is 18.75 and gives 19.
    return MulDiv(pixels, form.dpi, 96);
}

HWND CreateControl(TForm& form, const TComponentDesc& desc, const char* windowClass, DWORD style, DWORD exStyle,
                   bool unicode)
{
    const TNativeForm& native = form.Native();
    const auto id = static_cast<INT_PTR>(&desc - form.Desc().Components.data()) + 1;
    const DWORD fullStyle = WS_CHILD | WS_VISIBLE | style;
    HWND hwnd = nullptr;
    if (unicode) {
        // The class names are ASCII, and the caption goes in below as
        // bytes of the code page, as for every other control.
        const std::wstring wideClass(windowClass, windowClass + std::char_traits<char>::length(windowClass));
        hwnd = CreateWindowExW(exStyle, wideClass.c_str(), L"", fullStyle, Scale(native, desc.Left),
                               Scale(native, desc.Top), Scale(native, desc.Width), Scale(native, desc.Height),
                               native.hwnd, reinterpret_cast<HMENU>(id), Instance(), nullptr);
        if (hwnd != nullptr)
            SetWindowTextA(hwnd, desc.Caption);
    } else {
        hwnd = CreateWindowExA(exStyle, windowClass, desc.Caption, fullStyle, Scale(native, desc.Left),
                               Scale(native, desc.Top), Scale(native, desc.Width), Scale(native, desc.Height),
                               native.hwnd, reinterpret_cast<HMENU>(id), Instance(), nullptr);
    }
    if (hwnd == nullptr)
        throw Exception(std::string("Cannot create the control ") + desc.Name);
    SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(native.font), FALSE);
    return hwnd;
}

std::string WindowText(HWND hwnd)
{
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(hwnd)) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

} // namespace win32

TControl::TControl(TForm& form, const TComponentDesc& desc)
    : TComponent(&form),
      desc_(desc)
{
}

TControl::~TControl()
{
    // Destroying the form's window destroys its children too, so the handle may already be gone.
    if (native_ && IsWindow(native_->hwnd))
        DestroyWindow(native_->hwnd);
}

bool TControl::GetEnabled() const
{
    return IsWindowEnabled(native_->hwnd) != FALSE;
}

void TControl::SetEnabled(const bool& value)
{
    EnableWindow(native_->hwnd, value ? TRUE : FALSE);
}

TRect TControl::BoundsRect() const
{
    RECT r;
    GetWindowRect(native_->hwnd, &r);
    // The RECT passes as two points, turning screen corners into the parent's client coordinates.
    MapWindowPoints(HWND_DESKTOP, GetParent(native_->hwnd), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

} // namespace forms
