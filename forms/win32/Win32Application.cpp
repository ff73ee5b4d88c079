#include "forms/Application.h"

#include "forms/Form.h"
#include "forms/win32/Win32Native.h"

#include <commctrl.h>

namespace forms {

namespace win32 {

HINSTANCE Instance()
{
    return GetModuleHandleA(nullptr);
}

HWND OwnerWindow()
{
    TForm* main = Application->MainForm();
    return main != nullptr ? main->Native().hwnd : nullptr;
}

} // namespace win32

namespace {

// Tab, Shift+Tab and the arrow keys move the focus through the window's
// controls as in a dialog.
void Dispatch(MSG& msg)
{
    HWND window = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (window != nullptr && IsDialogMessageA(window, &msg))
        return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

} // namespace

void TApplication::Initialize()
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    win32::RegisterPanelClass();
}

void TApplication::Run()
{
    if (mainForm_ == nullptr || terminated_)
        return;
    mainForm_->Show();
    MSG msg;
    while (!terminated_ && GetMessageA(&msg, nullptr, 0, 0) > 0)
        Dispatch(msg);
}

void TApplication::ProcessMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Somebody asked the thread to end: leave that to Run.
            Terminate();
            return;
        }
        Dispatch(msg);
    }
}

void TApplication::QuitLoop()
{
    // Wakes Run's GetMessage, which then sees Terminated.
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
}

} // namespace forms
