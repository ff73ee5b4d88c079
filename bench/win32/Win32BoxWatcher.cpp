#include "bench/BoxWatcher.h"
#include "tests/win32/Win32Boxes.h"

#include <windows.h>

namespace bench {

using boxes::BoxText;
using boxes::PressButton;
using boxes::VisibleBox;

namespace {

// A thread timer carries no context; there is one watcher at a time.
BoxWatcher::Impl* g_watcher = nullptr;

} // namespace

struct BoxWatcher::Impl {
    std::function<void(const std::string&)> seen;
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
    g_watcher->last = box;
    g_watcher->seen(BoxText(box));
    if (!PressButton(box, IDYES) && !PressButton(box, IDOK))
        PressButton(box, IDCANCEL);
}

} // namespace

BoxWatcher::BoxWatcher(std::function<void(const std::string& text)> seen)
    : impl_(std::make_unique<Impl>())
{
    impl_->seen = std::move(seen);
    g_watcher = impl_.get();
    // The shortest a timer gets (10 ms): late by that much at most on a run
    // of many seconds.
    impl_->timer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, OnTimer);
}

BoxWatcher::~BoxWatcher()
{
    KillTimer(nullptr, impl_->timer);
    g_watcher = nullptr;
}

} // namespace bench
