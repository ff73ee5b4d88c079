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

namespace {
HWND applicationWindow = nullptr;

// Whatever the taskbar entry is asked to do, the program's windows do: the
// focus goes to the box on top or to the main window, and closing closes the
// main window.
LRESULT CALLBACK ApplicationProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETFOCUS:
        if (HWND main = OwnerWindow(); main != nullptr && IsWindowVisible(main)) {
            SetActiveWindow(GetLastActivePopup(main));
            return 0;
        }
        break;
    case WM_CLOSE:
        if (HWND main = OwnerWindow()) {
            SendMessageA(main, WM_CLOSE, 0, 0);
            return 0;
        }
        Application->Terminate();
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
} // namespace

HWND ApplicationWindow()
{
    return applicationWindow;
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

    // A tool window has no taskbar entry of its own, so the program gets one
    // from an invisible window that owns its forms: named by the title, with
    // the program's icon. It has no size, so nothing of it shows on screen.
    if (win32::applicationWindow != nullptr)
        return;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = win32::ApplicationProc;
    wc.hInstance = win32::Instance();
    wc.hIcon = static_cast<HICON>(LoadImageA(wc.hInstance, win32::MainIconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    wc.hIconSm = static_cast<HICON>(LoadImageA(wc.hInstance, win32::MainIconName, IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wc.lpszClassName = "TApplication";
    RegisterClassExA(&wc);
    win32::applicationWindow = CreateWindowExA(
        0, wc.lpszClassName, title_.c_str(), WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
        GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr, nullptr,
        win32::Instance(), nullptr);
}

void TApplication::ShowTitle()
{
    if (win32::applicationWindow != nullptr)
        SetWindowTextA(win32::applicationWindow, title_.c_str());
}

void TApplication::Run()
{
    if (mainForm_ == nullptr || terminated_)
        return;
    if (win32::applicationWindow != nullptr)
        ShowWindow(win32::applicationWindow, SW_SHOWNORMAL);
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

void TApplication::ProcessSystemMessages()
{
    // PM_NOREMOVE delivers the messages other threads and the system send
    // (WM_QUERYENDSESSION among them) and counts as answering, but leaves
    // posted input in the queue.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

void TApplication::HoldSessionEnd(const std::string& /*reason*/)
{
}

void TApplication::ReleaseSessionEnd()
{
}

void TApplication::QuitLoop()
{
    // Wakes Run's GetMessage, which then sees Terminated.
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
}

} // namespace forms
