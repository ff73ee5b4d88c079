// The window at the resolution of the monitor it stands on. The layout is
// drawn at 96 dpi; on another monitor, or when the user changes the scaling,
// the window lays itself out again from the same description at the new
// resolution rather than letting the system stretch it as a bitmap.
#include "forms/Label.h"
#include "forms/win32/Win32Native.h"

namespace forms {

namespace win32 {

namespace {

// Functions of Windows 10 1607 and later, looked up at run time so that the
// program still starts on older systems, which answer with the system's
// resolution instead.
template <class Function>
Function User32Function(const char* name)
{
    // Through a function type without parameters, which GCC accepts as a
    // stand-in for any other.
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

int SystemDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// The frame of a window whose client area is `client`, at `dpi`.
RECT FrameAround(RECT client, DWORD style, DWORD exStyle, int dpi)
{
    using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = User32Function<AdjustForDpi>("AdjustWindowRectExForDpi");
    if (adjustForDpi == nullptr || !adjustForDpi(&client, style, FALSE, exStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&client, style, FALSE, exStyle);
    return client;
}

// Every control to its row's place and size at the form's resolution, in
// the form's font; a label then fits its text in that font again.
void LayOutControls(TForm& form)
{
    const TNativeForm& native = form.Native();
    for (const TComponentDesc& row : form.Desc().Components) {
        const auto* control = dynamic_cast<const TControl*>(form.FindComponent(row.Name));
        if (control == nullptr)
            continue; // not on the window (the open dialog), or not created yet
        HWND hwnd = control->Native().hwnd;
        // The Z-order stays: it is the Tab sequence.
        SetWindowPos(hwnd, nullptr, Scale(native, row.Left), Scale(native, row.Top), Scale(native, row.Width),
                     Scale(native, row.Height), SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(native.font), TRUE);
        if (dynamic_cast<const TLabel*>(control) != nullptr)
            FitLabel(hwnd, native, WindowText(hwnd), row.Height);
    }
}

} // namespace

int WindowDpi(HWND hwnd)
{
    using GetDpiForWindow = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = User32Function<GetDpiForWindow>("GetDpiForWindow");
    if (getDpiForWindow != nullptr)
        if (const UINT dpi = getDpiForWindow(hwnd); dpi != 0)
            return static_cast<int>(dpi);
    return SystemDpi();
}

HFONT CreateFormFont(const TFormDesc& desc, int dpi)
{
    // The designed face, or whatever the font mapper substitutes for it.
    return CreateFontA(MulDiv(desc.Font.Height, dpi, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, desc.Font.Charset,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       desc.Font.Name);
}

void PlaceWindow(HWND hwnd, int left, int top, int clientWidth, int clientHeight, int dpi)
{
    const auto style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_EXSTYLE));
    RECT frame = FrameAround({0, 0, clientWidth, clientHeight}, style, exStyle, dpi);
    SetWindowPos(hwnd, nullptr, left, top, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The frame the system draws may differ from the one worked out (the
    // caption of a theme, or a resolution the system has not switched the
    // window to yet): the client area is what must come out exact.
    RECT client;
    GetClientRect(hwnd, &client);
    const int missingWidth = clientWidth - client.right;
    const int missingHeight = clientHeight - client.bottom;
    if (missingWidth != 0 || missingHeight != 0) {
        GetWindowRect(hwnd, &frame);
        SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left + missingWidth,
                     frame.bottom - frame.top + missingHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void ApplyDpi(TForm& form, int dpi, const RECT* suggested)
{
    TNativeForm& native = form.Native();
    HFONT old = native.font;
    native.dpi = dpi;
    native.font = CreateFormFont(form.Desc(), dpi);
    LayOutControls(form);
    // No control holds the old font any more.
    DeleteObject(old);

    RECT now;
    GetWindowRect(native.hwnd, &now);
    // The system suggests where the window goes so that it stays under the
    // pointer while it is dragged across monitors; its size is ours.
    const POINT corner = suggested != nullptr ? POINT{suggested->left, suggested->top} : POINT{now.left, now.top};
    PlaceWindow(native.hwnd, corner.x, corner.y, Scale(native, form.Desc().ClientWidth),
                Scale(native, form.Desc().ClientHeight), dpi);
    InvalidateRect(native.hwnd, nullptr, TRUE);
}

} // namespace win32

} // namespace forms
