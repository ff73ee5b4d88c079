#include "forms/Panel.h"

#include "forms/win32/Win32Native.h"

namespace forms {

namespace win32 {

const char* const PanelClass = "TPanel";

namespace {
// GWLP_USERDATA holds the panel's font.
void Paint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    InflateRect(&r, -1, -1);
    // One line, vertically centred, cut at the right edge rather than
    // wrapped or shortened with an ellipsis.
    r.left += 2;
    const std::string text = WindowText(hwnd);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    const UINT align = (GetWindowLongPtrA(hwnd, GWL_STYLE) & SS_CENTER)  ? DT_CENTER
                       : (GetWindowLongPtrA(hwnd, GWL_STYLE) & SS_RIGHT) ? DT_RIGHT
                                                                         : DT_LEFT;
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: Paint(hwnd); return 0;
    case WM_SETFONT:
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(wParam));
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    case WM_SETTEXT: {
        const LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return result;
    }
    case WM_ERASEBKGND: return 1; // WM_PAINT fills everything
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
} // namespace

void RegisterPanelClass()
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PanelProc;
    wc.hInstance = Instance();
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = PanelClass;
    RegisterClassExA(&wc);
}

} // namespace win32

TPanel::TPanel(TForm& form, const TComponentDesc& desc)
    : TControl(form, desc),
      caption_(desc.Caption)
{
    const DWORD align = desc.Alignment == taCenter ? SS_CENTER : desc.Alignment == taRightJustify ? SS_RIGHT : 0;
    native_ =
        std::make_unique<TNativeControl>(TNativeControl{win32::CreateControl(form, desc, win32::PanelClass, align)});
}

void TPanel::SetCaption(const std::string& value)
{
    caption_ = value;
    SetWindowTextA(native_->hwnd, value.c_str());
}

} // namespace forms
