#include "forms/Application.h"

#include "cipher/WidePath_win.h"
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
// Set while a run holds the session's end; where the reason was given.
bool sessionEndHeld = false;
HWND blockReasonWindow = nullptr;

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
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION: return AnswerSessionEnd(message, wParam);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
} // namespace

LRESULT AnswerSessionEnd(UINT message, WPARAM wParam)
{
    if (message == WM_QUERYENDSESSION)
        return sessionEndHeld ? FALSE : TRUE;
    // The session ends for good: as the close box, which lets a run in
    // progress finish its file first.
    if (wParam)
        Application->Terminate();
    return 0;
}

HWND ApplicationWindow()
{
    return applicationWindow;
}

} // namespace win32

namespace {

// Tab, Shift+Tab and the arrow keys move the focus through the window's
// controls as in a dialog. Messages are taken and passed on in their UTF-16
// form: taken as ANSI, a typed character the code page lacks would reach
// even a unicode edit box as '?'. ANSI windows get theirs converted as
// before.
void Dispatch(MSG& msg)
{
    HWND window = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (window != nullptr && IsDialogMessageW(window, &msg))
        return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

} // namespace

void TApplication::Initialize()
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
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
    win32::applicationWindow = CreateWindowExA(0, wc.lpszClassName, title_.c_str(),
                                               WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                                               GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0,
                                               0, nullptr, nullptr, win32::Instance(), nullptr);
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
    while (!terminated_ && GetMessageW(&msg, nullptr, 0, 0) > 0)
        Dispatch(msg);
}

void TApplication::ProcessMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Somebody asked the thread to end: leave that to Run.
            Terminate();
            return;
        }
        Dispatch(msg);
    }
}

namespace {

bool IsTopLevel(HWND hwnd)
{
    return hwnd != nullptr && GetAncestor(hwnd, GA_ROOT) == hwnd;
}

// Takes the first pending message of that kind out of the queue when it
// asks one of our windows to close; anything else stays where it is. The
// queue holds only this thread's messages, so every window in it is ours.
bool TakeCloseRequest(UINT message, bool (*isClose)(const MSG&))
{
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, message, message, PM_NOREMOVE | PM_NOYIELD) || msg.hwnd == nullptr ||
        !isClose(msg))
        return false;
    PeekMessageA(&msg, msg.hwnd, message, message, PM_REMOVE | PM_NOYIELD);
    return true;
}

} // namespace

void TApplication::ProcessSystemMessages()
{
    // PM_NOREMOVE delivers the messages other threads and the system send
    // (WM_QUERYENDSESSION among them) and counts as answering, but leaves
    // posted input in the queue.
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    if (terminated_)
        return;
    // A close request is the one input that is not left waiting: left in
    // the queue, it would go to the closing message's box and be lost. The
    // close box, Alt+F4 and the system menu each become the request they
    // would have turned into, without running anything of the window now.
    // Alt+F4 closes the window whichever of its controls has the focus; the
    // others close only a window with a caption.
    const bool close =
        TakeCloseRequest(WM_CLOSE, [](const MSG& m) { return IsTopLevel(m.hwnd); }) ||
        TakeCloseRequest(WM_SYSCOMMAND,
                         [](const MSG& m) { return IsTopLevel(m.hwnd) && (m.wParam & 0xFFF0) == SC_CLOSE; }) ||
        TakeCloseRequest(WM_NCLBUTTONDOWN, [](const MSG& m) { return IsTopLevel(m.hwnd) && m.wParam == HTCLOSE; }) ||
        TakeCloseRequest(WM_SYSKEYDOWN, [](const MSG& m) { return m.wParam == VK_F4 && (m.lParam & (1 << 29)); });
    if (close)
        Terminate();
}

void TApplication::HoldSessionEnd(const std::string& reason)
{
    win32::sessionEndHeld = true;
    win32::blockReasonWindow = win32::OwnerWindow();
    if (win32::blockReasonWindow != nullptr)
        ShutdownBlockReasonCreate(win32::blockReasonWindow,
                                  cipher::WidePath(reason).value_or(std::wstring(L"")).c_str());
}

void TApplication::ReleaseSessionEnd()
{
    win32::sessionEndHeld = false;
    if (win32::blockReasonWindow != nullptr && IsWindow(win32::blockReasonWindow))
        ShutdownBlockReasonDestroy(win32::blockReasonWindow);
    win32::blockReasonWindow = nullptr;
}

void TApplication::QuitLoop()
{
    // Wakes Run's GetMessage, which then sees Terminated.
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
}

} // namespace forms
