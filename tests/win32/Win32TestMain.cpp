// Runs the window tests on real Win32 windows.
#include "WindowFixture.h"

#include "cipher/WidePath_win.h"
#include "forms/win32/Win32Backend.h"
#include "forms/win32/Win32Native.h"

#include <commctrl.h>

namespace test {

void SetCommandLine(std::vector<std::string> arguments)
{
    // Quoted the way a shell would quote them; none of the tests' arguments
    // holds a double quote.
    std::string line = "morvane.exe";
    for (const std::string& a : arguments)
        line += " \"" + a + "\"";
    forms::win32::SetCommandLine(line);
}

NativeRange NativeRangeOf(const forms::TProgressBar& bar)
{
    HWND hwnd = bar.Native().hwnd;
    return {static_cast<int>(SendMessageA(hwnd, PBM_GETRANGE, TRUE, 0)),
            static_cast<int>(SendMessageA(hwnd, PBM_GETRANGE, FALSE, 0)),
            static_cast<int>(SendMessageA(hwnd, PBM_GETPOS, 0, 0))};
}

std::string NativeTextOf(const forms::TLabel& label)
{
    return forms::win32::WindowText(label.Native().hwnd);
}

std::string ShownTextOf(const forms::TPanel& panel)
{
    std::wstring text(40000, L'\0');
    text.resize(static_cast<std::size_t>(SendMessageW(panel.Native().hwnd, forms::win32::PanelGetShownText, text.size(),
                                                      reinterpret_cast<LPARAM>(text.data()))));
    return cipher::NarrowPath(text);
}

std::string TooltipOf(const forms::TPanel& panel)
{
    HWND hwnd = panel.Native().hwnd;
    auto* tooltip = reinterpret_cast<HWND>(SendMessageW(hwnd, forms::win32::PanelGetTooltip, 0, 0));
    if (tooltip == nullptr)
        return "(no tooltip)";
    std::wstring text(40000, L'\0');
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = hwnd;
    tool.uId = reinterpret_cast<UINT_PTR>(hwnd);
    tool.lpszText = text.data();
    SendMessageW(tooltip, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
    text.resize(wcslen(text.c_str()));
    return cipher::NarrowPath(text);
}

// Every text and position reaches the controls as a message, which a
// subclass sees before the control does.
struct NativeChanges::Impl {
    NativeChanges* changes;
    HWND label, bar;
    std::string lastText;
    WPARAM lastPosition;
    UINT_PTR sampler = 0;
    // A thread timer's procedure has no data of its own; one watch at a time.
    static inline Impl* sampled = nullptr;

    // From the message loop, never in the middle of a show that hands the
    // label and the bar their values one after the other.
    static void CALLBACK Sample(HWND, UINT, UINT_PTR, DWORD)
    {
        if (Impl* impl = sampled)
            impl->changes->Sampled(forms::win32::WindowText(impl->label),
                                   std::to_string(SendMessageA(impl->bar, PBM_GETPOS, 0, 0)));
    }

    static LRESULT CALLBACK Watch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
    {
        auto* impl = reinterpret_cast<Impl*>(data);
        if (hwnd == impl->label && message == WM_SETTEXT && lParam != 0 &&
            impl->lastText != reinterpret_cast<const char*>(lParam)) {
            impl->lastText = reinterpret_cast<const char*>(lParam);
            impl->changes->LabelChanged();
        }
        if (hwnd == impl->bar && message == PBM_SETPOS && wParam != impl->lastPosition) {
            impl->lastPosition = wParam;
            impl->changes->BarChanged();
        }
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
};

NativeChanges::NativeChanges(const forms::TLabel& label, const forms::TProgressBar& bar)
    : impl_(std::make_unique<Impl>())
{
    impl_->changes = this;
    impl_->label = label.Native().hwnd;
    impl_->bar = bar.Native().hwnd;
    impl_->lastText = forms::win32::WindowText(impl_->label);
    impl_->lastPosition = static_cast<WPARAM>(SendMessageA(impl_->bar, PBM_GETPOS, 0, 0));
    for (HWND hwnd : {impl_->label, impl_->bar})
        SetWindowSubclass(hwnd, Impl::Watch, 0, reinterpret_cast<DWORD_PTR>(impl_.get()));
    Impl::sampled = impl_.get();
    impl_->sampler = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, Impl::Sample);
}

NativeChanges::~NativeChanges()
{
    for (HWND hwnd : {impl_->label, impl_->bar})
        RemoveWindowSubclass(hwnd, Impl::Watch, 0);
    KillTimer(nullptr, impl_->sampler);
    Impl::sampled = nullptr;
}

} // namespace test

int main(int argc, char** argv)
{
    const int result = test::RunWindowTests(argc, argv);
    forms::Application->DestroyForms();
    return result;
}
