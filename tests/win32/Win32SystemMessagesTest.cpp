// What the XOR run's system-only pump lets through on Win32: the session's
// questions and close requests, never the user's other input. A close
// request leaves the application closed, so each case has a process of its
// own (each test runs in one).
#include "WindowFixture.h"

#include "forms/win32/Win32Native.h"

#include <string>
#include <vector>

using namespace test;

namespace {

struct Queued {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Alt held down is bit 29 of a key message's lParam; F4's scan code is 0x3E.
constexpr LPARAM AltF4 = 0x203E0001;
constexpr LPARAM F4Alone = 0x003E0001;

struct CloseRequest {
    const char* name;
    Queued message;
};

void PrintTo(const CloseRequest& request, std::ostream* os)
{
    *os << request.name;
}

class CloseRequestTest : public WindowTest, public testing::WithParamInterface<CloseRequest> {};

// Everything posted to the thread's queue for that window, in order; a
// window's filter would take its controls' messages as well.
std::vector<UINT> DrainQueue(HWND window)
{
    std::vector<UINT> seen;
    MSG msg;
    while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE))
        if (msg.hwnd == window && msg.message != WM_PAINT && msg.message != WM_TIMER)
            seen.push_back(msg.message);
    return seen;
}

} // namespace

TEST_P(CloseRequestTest, IsTakenAndClosesTheApplication)
{
    HWND window = form->Native().hwnd;
    const Queued& request = GetParam().message;
    ASSERT_TRUE(PostMessageA(window, WM_CHAR, 'x', 1));
    ASSERT_TRUE(PostMessageA(window, request.message, request.wParam, request.lParam));
    forms::Application->ProcessSystemMessages();
    EXPECT_TRUE(forms::Application->Terminated());
    // The request is gone, the typing before it still waits.
    EXPECT_EQ(DrainQueue(window), std::vector<UINT>{WM_CHAR});
}

INSTANTIATE_TEST_SUITE_P(Win32, CloseRequestTest,
                         testing::Values(CloseRequest{"CloseMessage", {WM_CLOSE, 0, 0}},
                                         CloseRequest{"SystemMenuClose", {WM_SYSCOMMAND, SC_CLOSE, 0}},
                                         CloseRequest{"CloseBoxClick", {WM_NCLBUTTONDOWN, HTCLOSE, 0}},
                                         CloseRequest{"AltF4", {WM_SYSKEYDOWN, VK_F4, AltF4}}),
                         [](const testing::TestParamInfo<CloseRequest>& info) { return info.param.name; });

TEST_F(WindowTest, TheSystemOnlyPumpAnswersTheSessionButLeavesInputQueued)
{
    HWND window = form->Native().hwnd;
    HWND edit = form->Edit3->Native().hwnd;
    // Input that looks like a close request but is none, and plain typing.
    const Queued input[] = {
        {WM_NCLBUTTONDOWN, HTCAPTION, 0},
        {WM_SYSKEYDOWN, VK_F4, F4Alone},
        {WM_SYSCOMMAND, SC_MINIMIZE, 0},
    };
    for (const Queued& q : input)
        ASSERT_TRUE(PostMessageA(window, q.message, q.wParam, q.lParam));
    ASSERT_TRUE(PostMessageA(edit, WM_CHAR, 'x', 1));

    // A question sent from another thread, as the system sends it, is
    // answered from within the pump.
    forms::Application->HoldSessionEnd("a run");
    struct Asked {
        HWND window;
        DWORD_PTR answer = 99;
        BOOL answered = FALSE;
    } asked{window};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* param) -> DWORD {
            auto& a = *static_cast<Asked*>(param);
            // Seconds, since a loaded machine may be that slow to let the
            // pump run; it answers as soon as it does.
            a.answered = SendMessageTimeoutA(a.window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 60000, &a.answer) != 0;
            return 0;
        },
        &asked, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    while (WaitForSingleObject(thread, 5) == WAIT_TIMEOUT)
        forms::Application->ProcessSystemMessages();
    CloseHandle(thread);
    forms::Application->ReleaseSessionEnd();

    EXPECT_TRUE(asked.answered);
    EXPECT_EQ(asked.answer, DWORD_PTR{FALSE}) << "a held session's end is refused";
    EXPECT_FALSE(forms::Application->Terminated());
    EXPECT_EQ(std::string(form->Edit3->Text), "") << "typing reached the box";
    EXPECT_EQ(DrainQueue(edit), std::vector<UINT>{WM_CHAR});
    EXPECT_EQ(DrainQueue(window), (std::vector<UINT>{WM_NCLBUTTONDOWN, WM_SYSKEYDOWN, WM_SYSCOMMAND}));
    EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, 0), TRUE) << "released, the session may end";
}
