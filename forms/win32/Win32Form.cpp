#include "cipher/WidePath_win.h"
#include "forms/Application.h"
#include "forms/Button.h"
#include "forms/win32/Win32Native.h"

#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace forms {

namespace {

TForm* FormOf(HWND hwnd)
{
    return reinterpret_cast<TForm*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

bool IsButton(HWND hwnd)
{
    char name[16] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return lstrcmpiA(name, "Button") == 0;
}

// Whenever the window turns active the focus goes back where it was when
// the window was left, or, when no control had it then, to the first enabled
// control of the Tab sequence.
void RestoreFocus(TNativeForm& native)
{
    if (native.lastFocus != nullptr && IsWindow(native.lastFocus) && IsWindowEnabled(native.lastFocus)) {
        SetFocus(native.lastFocus);
        return;
    }
    for (HWND control : native.tabChain)
        if (IsWindowEnabled(control)) {
            SetFocus(control);
            return;
        }
}

// The dropped names, taken as UTF-16 and turned into WTF-8 as the command
// line is, so that any name arrives exactly.
std::vector<std::string> DroppedNames(HDROP drop)
{
    std::vector<std::string> names;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT k = 0; k < count; ++k) {
        std::wstring name(DragQueryFileW(drop, k, nullptr, 0) + 1, L'\0');
        name.resize(DragQueryFileW(drop, k, name.data(), static_cast<UINT>(name.size())));
        names.push_back(cipher::NarrowPath(name));
    }
    return names;
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    TForm* form = FormOf(hwnd);
    if (form == nullptr)
        return DefWindowProcA(hwnd, message, wParam, lParam);

    switch (message) {
    case WM_COMMAND: {
        // Only a click of one of our own buttons runs a handler; the IDOK and
        // IDCANCEL that Enter and Esc produce in a window without a default
        // button are ignored.
        const auto control = reinterpret_cast<HWND>(lParam);
        if (HIWORD(wParam) == BN_CLICKED && control != nullptr && GetParent(control) == hwnd && IsButton(control)) {
            if (auto* button = reinterpret_cast<TButton*>(GetWindowLongPtrA(control, GWLP_USERDATA)))
                button->Click();
        }
        return 0;
    }
    case WM_DROPFILES: {
        // A disabled window takes no input, and a modal box or dialog of
        // ours disables it: a drop queued before the box came up must not
        // change what the box's answer acts on. The drop's memory is freed
        // either way.
        const auto drop = reinterpret_cast<HDROP>(wParam);
        const std::vector<std::string> names = IsWindowEnabled(hwnd) ? DroppedNames(drop) : std::vector<std::string>{};
        DragFinish(drop);
        if (!names.empty())
            form->DropFiles(names);
        return 0;
    }
    case WM_CLOSE:
        // Closing never tears the window down under a running handler: it
        // ends the application, which lets the handler finish, then leaves
        // the message loop.
        Application->Terminate();
        return 0;
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION: return win32::AnswerSessionEnd(message, wParam);
    case WM_DPICHANGED:
        // Moved to a monitor of another resolution, or that monitor's
        // scaling changed.
        win32::ApplyDpi(*form, HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            // No focus is remembered as none: a run disables the button that
            // started it, and that button must not take the focus back later
            // just because it had it before the run.
            HWND focus = GetFocus();
            form->Native().lastFocus = focus != nullptr && IsChild(hwnd, focus) ? focus : nullptr;
        } else {
            RestoreFocus(form->Native());
        }
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

std::string ClassNameOf(const TFormDesc& desc)
{
    return std::string("T") + desc.Name;
}

void RegisterFormClass(const std::string& name)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExA(win32::Instance(), name.c_str(), &wc))
        return;
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FormProc;
    wc.hInstance = win32::Instance();
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name.c_str();
    if (!RegisterClassExA(&wc))
        throw Exception("Cannot register the window class " + name);
}

HICON LoadIconSized(const char* name, int size)
{
    return static_cast<HICON>(LoadImageA(win32::Instance(), name, IMAGE_ICON, size, size, LR_DEFAULTCOLOR | LR_SHARED));
}

} // namespace

void TForm::CreateNative()
{
    auto native = std::make_unique<TNativeForm>();
    const std::string className = ClassNameOf(desc_);
    RegisterFormClass(className);
    // A tool window: small caption with the close box and the system menu,
    // no sizing frame, no minimise or maximise box.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_TOOLWINDOW;
    native->hwnd = CreateWindowExA(exStyle, className.c_str(), desc_.Caption, style, desc_.Left, desc_.Top, 0, 0,
                                   win32::ApplicationWindow(), nullptr, win32::Instance(), this);
    if (native->hwnd == nullptr)
        throw Exception("Cannot create the window " + std::string(desc_.Name));
    // The layout's scale is the resolution of the monitor the window has
    // come up on, so it is sized only now.
    native->dpi = win32::WindowDpi(native->hwnd);
    native->font = win32::CreateFormFont(desc_, native->dpi);
    win32::PlaceWindow(native->hwnd, desc_.Left, desc_.Top, win32::Scale(*native, desc_.ClientWidth),
                       win32::Scale(*native, desc_.ClientHeight), native->dpi);
    DragAcceptFiles(native->hwnd, desc_.AllowDropFiles ? TRUE : FALSE);
    if (desc_.Icon != nullptr && *desc_.Icon != '\0') {
        if (HICON big = LoadIconSized(desc_.Icon, GetSystemMetrics(SM_CXICON)))
            SendMessageA(native->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
        if (HICON small = LoadIconSized(desc_.Icon, GetSystemMetrics(SM_CXSMICON)))
            SendMessageA(native->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    }
    native_.reset(native.release());
}

void TForm::FinishNative()
{
    std::vector<const TControl*> chain;
    for (const auto& component : components_) {
        const auto* control = dynamic_cast<const TControl*>(component.get());
        if (control && control->Desc().TabOrder >= 0 &&
            (GetWindowLongPtrA(control->Native().hwnd, GWL_STYLE) & WS_TABSTOP))
            chain.push_back(control);
    }
    std::stable_sort(chain.begin(), chain.end(),
                     [](const TControl* a, const TControl* b) { return a->Desc().TabOrder < b->Desc().TabOrder; });
    // Tab follows the order of the children, so they are restacked into the
    // Tab sequence.
    HWND after = HWND_TOP;
    native_->tabChain.clear();
    for (const TControl* control : chain) {
        SetWindowPos(control->Native().hwnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = control->Native().hwnd;
        native_->tabChain.push_back(after);
    }
}

void TNativeFormDeleter::operator()(TNativeForm* native) const
{
    if (IsWindow(native->hwnd)) {
        // No message may reach a form that is going away.
        SetWindowLongPtrA(native->hwnd, GWLP_USERDATA, 0);
        DestroyWindow(native->hwnd);
    }
    DeleteObject(native->font);
    delete native;
}

void TForm::Show()
{
    ShowWindow(native_->hwnd, SW_SHOWNORMAL);
    UpdateWindow(native_->hwnd);
    SetForegroundWindow(native_->hwnd);
    if (GetFocus() == nullptr || !IsChild(native_->hwnd, GetFocus()))
        RestoreFocus(*native_);
}

void TForm::Close()
{
    SendMessageA(native_->hwnd, WM_CLOSE, 0, 0);
}

} // namespace forms
