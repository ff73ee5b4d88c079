#include "bench/BoxWatcher.h"
#include "tests/win32/Win32Boxes.h"

#include <windows.h>

#include <string>

namespace bench {

using boxes::BoxText;
using boxes::PressButton;
using boxes::VisibleBox;

namespace {

// A hook and a thread timer carry no context; there is one watcher at a
// time.
BoxWatcher::Impl* g_watcher = nullptr;

} // namespace

struct BoxWatcher::Impl {
    std::function<void(const std::string&)> seen;
    HHOOK hook = nullptr;
    UINT_PTR timer = 0;
    HWND last = nullptr;
};

namespace {

void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_watcher == nullptr)
        return;
    HWND box = VisibleBox();
    if (box == nullptr || box == g_watcher->last)
        return;
    // Found: nothing more to look for until the next box is made.
    if (g_watcher->hook != nullptr) {
        KillTimer(nullptr, g_watcher->timer);
        g_watcher->timer = 0;
    }
    g_watcher->last = box;
    g_watcher->seen(BoxText(box));
    if (!PressButton(box, IDYES) && !PressButton(box, IDOK))
        PressButton(box, IDCANCEL);
}

// Looking for a box only while one is being made: a timer that looked all
// through the run would cost the run it times, under Wine two trips to the
// server every time it fires.
LRESULT CALLBACK OnWindowMade(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && g_watcher != nullptr && g_watcher->timer == 0) {
        char name[16] = {};
        GetClassNameA(reinterpret_cast<HWND>(wParam), name, sizeof name);
        // The shortest a timer gets (10 ms), from inside the loop the box
        // runs once it shows: late by that much at most.
        if (std::string(name) == "#32770")
            g_watcher->timer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, OnTimer);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

BoxWatcher::BoxWatcher(std::function<void(const std::string& text)> seen)
    : impl_(std::make_unique<Impl>())
{
    impl_->seen = std::move(seen);
    g_watcher = impl_.get();
    impl_->hook = SetWindowsHookExA(WH_CBT, OnWindowMade, nullptr, GetCurrentThreadId());
    // Without the hook, look all the time, as the tests' answerer does.
    if (impl_->hook == nullptr)
        impl_->timer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, OnTimer);
}

BoxWatcher::~BoxWatcher()
{
    if (impl_->hook != nullptr)
        UnhookWindowsHookEx(impl_->hook);
    if (impl_->timer != 0)
        KillTimer(nullptr, impl_->timer);
    g_watcher = nullptr;
}

} // namespace bench
