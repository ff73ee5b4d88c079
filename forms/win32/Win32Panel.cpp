#include "forms/Panel.h"

#include "cipher/WidePath_win.h"
#include "forms/PathElision.h"
#include "forms/win32/Win32Native.h"

#include <commctrl.h>

#include <algorithm>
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

// What a panel keeps beside its window text, which stays the whole path for
// screen readers and for the tooltip.
struct PanelState {
    HFONT font = nullptr;
    // The text as it fits the panel now; what WM_PAINT draws.
    std::wstring shown;
    HWND tooltip = nullptr;
};

PanelState* StateOf(HWND hwnd)
{
    return reinterpret_cast<PanelState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Inside the bevel, with the gap the text keeps from its left edge.
RECT TextRect(HWND hwnd)
{
    RECT r;
    GetClientRect(hwnd, &r);
    InflateRect(&r, -1, -1);
    r.left += 2;
    return r;
}

// The whole path when the pointer rests on a panel that shows it shortened.
void CreateTooltip(HWND hwnd, PanelState& state)
{
    state.tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd, nullptr,
                                    Instance(), nullptr);
    if (state.tooltip == nullptr)
        return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = hwnd;
    tool.uId = reinterpret_cast<UINT_PTR>(hwnd);
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(state.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// An empty text keeps the tooltip from showing.
void ShowInTooltip(HWND hwnd, const PanelState& state, std::wstring text)
{
    if (state.tooltip == nullptr)
        return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = hwnd;
    tool.uId = reinterpret_cast<UINT_PTR>(hwnd);
    tool.lpszText = text.data();
    SendMessageW(state.tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Fit(HWND hwnd, PanelState& state)
{
    const std::wstring text = WideWindowText(hwnd);
    const RECT r = TextRect(hwnd);
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, state.font != nullptr ? static_cast<HGDIOBJ>(state.font)
                                                         : GetStockObject(DEFAULT_GUI_FONT));
    const std::u16string shown = ElidePath(
        std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size()), r.right - r.left,
        [dc](std::u16string_view part) {
            SIZE size{};
            GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(part.data()), static_cast<int>(part.size()),
                                  &size);
            return static_cast<int>(size.cx);
        });
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    state.shown.assign(reinterpret_cast<const wchar_t*>(shown.data()), shown.size());
    ShowInTooltip(hwnd, state, state.shown == text ? std::wstring() : text);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void Paint(HWND hwnd, const PanelState& state)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    r = TextRect(hwnd);
    HGDIOBJ old = SelectObject(dc, state.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    const UINT align = (GetWindowLongPtrW(hwnd, GWL_STYLE) & SS_CENTER)  ? DT_CENTER
                       : (GetWindowLongPtrW(hwnd, GWL_STYLE) & SS_RIGHT) ? DT_RIGHT
                                                                         : DT_LEFT;
    DrawTextW(dc, state.shown.c_str(), static_cast<int>(state.shown.size()), &r,
              align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    PanelState* state = StateOf(hwnd);
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new PanelState));
        break;
    case WM_CREATE: {
        CreateTooltip(hwnd, *state);
        const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        Fit(hwnd, *state);
        return result;
    }
    case WM_NCDESTROY:
        // The tooltip belongs to the form, which may have taken it down
        // already.
        if (state != nullptr && state->tooltip != nullptr && IsWindow(state->tooltip))
            DestroyWindow(state->tooltip);
        delete state;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
    case WM_PAINT: Paint(hwnd, *state); return 0;
    case WM_SETFONT:
        state->font = reinterpret_cast<HFONT>(wParam);
        Fit(hwnd, *state);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(state->font);
    case WM_SIZE: Fit(hwnd, *state); break;
    case WM_SETTEXT: {
        const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        Fit(hwnd, *state);
        return result;
    }
    case PanelGetShownText: {
        // WM_GETTEXT's terms: wParam units of room, the count copied back.
        if (wParam == 0)
            return 0;
        const std::size_t count = std::min<std::size_t>(state->shown.size(), wParam - 1);
        auto* out = reinterpret_cast<wchar_t*>(lParam);
        std::copy_n(state->shown.data(), count, out);
        out[count] = L'\0';
        return static_cast<LRESULT>(count);
    }
    case PanelGetTooltip: return reinterpret_cast<LRESULT>(state->tooltip);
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
