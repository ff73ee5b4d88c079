#include "forms/Panel.h"

#include "cipher/WidePath_win.h"
#include "forms/win32/Win32Native.h"

#include <optional>
#include <string>

namespace forms {

namespace win32 {

const char* const PanelClass = "TPanel";

namespace {
// The panels show paths, which may hold any character, so the class is a
// Unicode one and its text is UTF-16 throughout: an ANSI window would pass
// it through the code page.
std::wstring WideWindowText(HWND hwnd)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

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
    const std::wstring text = WideWindowText(hwnd);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    const UINT align = (GetWindowLongPtrW(hwnd, GWL_STYLE) & SS_CENTER)  ? DT_CENTER
                       : (GetWindowLongPtrW(hwnd, GWL_STYLE) & SS_RIGHT) ? DT_RIGHT
                                                                         : DT_LEFT;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: Paint(hwnd); return 0;
    case WM_SETFONT:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(wParam));
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    case WM_SETTEXT: {
        const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return result;
    }
    case WM_ERASEBKGND: return 1; // WM_PAINT fills everything
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
} // namespace

void RegisterPanelClass()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PanelProc;
    wc.hInstance = Instance();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = L"TPanel";
    RegisterClassExW(&wc);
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
    // A caption that spells no name is still shown, with its broken bytes
    // drawn as replacement characters.
    std::optional<std::wstring> wide = cipher::WidePath(value);
    if (!wide) {
        wide.emplace(static_cast<std::size_t>(
                         MultiByteToWideChar(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), nullptr, 0)),
                     L'\0');
        MultiByteToWideChar(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), wide->data(),
                            static_cast<int>(wide->size()));
    }
    SetWindowTextW(native_->hwnd, wide->c_str());
}

} // namespace forms
