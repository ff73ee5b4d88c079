#include "forms/Application.h"

#include "forms/FramePacer.h"
#include "forms/win32/Win32Native.h"

#include <functional>
#include <utility>

namespace forms {

namespace {

HHOOK centringHook = nullptr;
// What runs once the box being shown is on the screen.
std::function<void()> shownAction;

void CALLBACK BoxShown(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    if (std::function<void()> action = std::exchange(shownAction, nullptr))
        action();
}

// The system's boxes stand in the middle of the screen, not of their owner.
LRESULT CALLBACK CentreOnScreen(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE) {
        const auto box = reinterpret_cast<HWND>(wParam);
        RECT work, r;
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        GetWindowRect(box, &r);
        const int width = r.right - r.left;
        const int height = r.bottom - r.top;
        SetWindowPos(box, nullptr, work.left + (work.right - work.left - width) / 2,
                     work.top + (work.bottom - work.top - height) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        UnhookWindowsHookEx(centringHook);
        centringHook = nullptr;
        // A thread timer due at once fires in the box's own loop, once the
        // box being activated now is shown.
        if (shownAction)
            SetTimer(nullptr, 0, 0, BoxShown);
        return 0;
    }
    return CallNextHookEx(centringHook, code, wParam, lParam);
}

int SystemBox(const char* text, const char* caption, unsigned flags, std::function<void()> shown = nullptr)
{
    shownAction = std::move(shown);
    // The user reads the box with the window beside it, whose counters and
    // bar may still hold a frame's changes back.
    TFramePacer::ShowAllPending();
    centringHook = SetWindowsHookExA(WH_CBT, CentreOnScreen, nullptr, GetCurrentThreadId());
    const int answer = MessageBoxA(win32::OwnerWindow(), text, caption, flags);
    if (centringHook != nullptr) {
        UnhookWindowsHookEx(centringHook);
        centringHook = nullptr;
    }
    shownAction = nullptr;
    return answer;
}

} // namespace

int TApplication::MessageBox(const char* text, const char* caption, unsigned flags)
{
    // A closing application takes its boxes down at once.
    std::function<void()> shown = std::exchange(boxShown_, nullptr);
    if (terminated_)
        return 0;
    return SystemBox(text, caption, flags, std::move(shown));
}

void TApplication::ShowException(const Exception* e)
{
    if (terminated_)
        return;
    SystemBox(ExceptionDisplayText(e->Message).c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}

} // namespace forms
