#include "ModalAnswerer.h"
#include "win32/Win32Boxes.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <deque>
#include <map>

namespace test {

using boxes::BoxText;
using boxes::PressButton;
using boxes::TextOf;
using boxes::VisibleBox;

namespace {

// Thread timers carry no context, so each finds its object by its id.
std::map<UINT_PTR, std::function<void()>>& TimerTable()
{
    static std::map<UINT_PTR, std::function<void()>> table;
    return table;
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    const auto found = TimerTable().find(id);
    if (found != TimerTable().end()) {
        const std::function<void()> call = found->second; // may remove itself
        call();
    }
}

UINT_PTR StartTimer(unsigned milliseconds, std::function<void()> call)
{
    const UINT_PTR id = SetTimer(nullptr, 0, milliseconds, OnTimer);
    TimerTable()[id] = std::move(call);
    return id;
}

void StopTimer(UINT_PTR id)
{
    if (TimerTable().erase(id) != 0)
        KillTimer(nullptr, id);
}

} // namespace

struct ModalAnswerer::Impl {
    struct Expected {
        std::string caption;
        std::string text;
        Press press;
        std::function<void(HWND)> whileUp;
    };

    void Poll();
    void Dismiss(HWND box);

    UINT_PTR timer = 0;
    HWND last = nullptr;
    ULONGLONG lastAnswered = 0;
    int pollsSinceAnswer = 0;
    std::deque<Expected> expected;
};

ModalAnswerer::ModalAnswerer()
    : impl_(std::make_unique<Impl>())
{
    impl_->timer = StartTimer(USER_TIMER_MINIMUM, [impl = impl_.get()] { impl->Poll(); });
}

ModalAnswerer::~ModalAnswerer()
{
    StopTimer(impl_->timer);
    EXPECT_TRUE(impl_->expected.empty()) << impl_->expected.size() << " expected box(es) never came, the first: \""
                                         << (impl_->expected.empty() ? "" : impl_->expected.front().text) << "\"";
}

void ModalAnswerer::Expect(const std::string& caption, const std::string& text, Press press,
                           std::function<void(HWND)> whileUp)
{
    impl_->expected.push_back({caption, text, press, std::move(whileUp)});
}

bool ModalAnswerer::AllAnswered() const
{
    return impl_->expected.empty();
}

void ModalAnswerer::Impl::Poll()
{
    HWND box = VisibleBox();
    if (box == nullptr)
        return;
    if (box == last) {
        // An answer the box never took would leave the test waiting forever.
        // A posted answer comes out of the queue before the next timer does,
        // so polls that still see the box count against it; the seconds
        // leave room for a box that takes its time to go.
        if (++pollsSinceAnswer >= 10 && GetTickCount64() - lastAnswered > 5000) {
            ADD_FAILURE() << "box \"" << BoxText(box) << "\" did not take its answer";
            Dismiss(box);
            lastAnswered = GetTickCount64();
            pollsSinceAnswer = 0;
        }
        return;
    }
    last = box;
    lastAnswered = GetTickCount64();
    pollsSinceAnswer = 0;

    if (expected.empty()) {
        ADD_FAILURE() << "unexpected box \"" << TextOf(box) << "\": \"" << BoxText(box) << "\"";
        Dismiss(box);
        return;
    }
    const Expected next = expected.front();
    expected.pop_front();
    EXPECT_EQ(TextOf(box), next.caption);
    EXPECT_EQ(BoxText(box), next.text);
    if (next.whileUp)
        next.whileUp(box);
    if (next.press == Press::Escape) {
        // Through the box's own message loop, as a key press would come; to
        // the box itself, so it counts whichever window holds the focus.
        PostMessageA(box, WM_KEYDOWN, VK_ESCAPE, 0);
        return;
    }
    const int id = next.press == Press::Yes ? IDYES : next.press == Press::No ? IDNO : IDOK;
    if (!PressButton(box, id)) {
        ADD_FAILURE() << "box \"" << next.text << "\" has no such button";
        Dismiss(box);
    }
}

void ModalAnswerer::Impl::Dismiss(HWND box)
{
    // No is the safe answer to a question; anything else has one button.
    if (!PressButton(box, IDNO) && !PressButton(box, IDOK))
        PressButton(box, IDCANCEL);
}

struct Ticker::Impl {
    UINT_PTR timer = 0;
};

Ticker::Ticker(std::function<bool()> tick)
    : impl_(std::make_unique<Impl>())
{
    // The shortest interval a timer has; the tick runs whenever the program
    // lets messages through after it has elapsed.
    impl_->timer = StartTimer(USER_TIMER_MINIMUM, [impl = impl_.get(), tick = std::move(tick)] {
        if (tick())
            StopTimer(impl->timer);
    });
}

Ticker::~Ticker()
{
    StopTimer(impl_->timer);
}

} // namespace test
