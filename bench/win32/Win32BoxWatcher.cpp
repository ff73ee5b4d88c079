#include "bench/BoxWatcher.h"

#include <windows.h>

namespace bench {

namespace {

// A thread timer carries no context; there is one watcher at a time.
BoxWatcher::Impl* g_watcher = nullptr;

std::string ClassOf(HWND hwnd)
{
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

HWND VisibleBox()
{
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            if (IsWindowVisible(hwnd) && ClassOf(hwnd) == "#32770") {
                *reinterpret_cast<HWND*>(out) = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A message box's text is its one static control with text.
std::string BoxText(HWND box)
{
    std::string text;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM out) -> BOOL {
            const std::string cls = ClassOf(child);
            if (cls == "Static" || cls == "STATIC") {
                char t[4096] = {};
                GetWindowTextA(child, t, sizeof t);
                if (t[0] != '\0') {
                    *reinterpret_cast<std::string*>(out) = t;
                    return FALSE;
                }
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

bool PressButton(HWND box, int id)
{
    HWND button = GetDlgItem(box, id);
    if (button == nullptr)
        return false;
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return true;
}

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
