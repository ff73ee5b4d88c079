// The progress on the program's taskbar button during a run, as the shell's
// taskbar list hears it: a recorder stands in for the list.
#include "WindowFixture.h"

#include "cipher/RunMessages.h"
#include "forms/win32/Win32Backend.h"
#include "forms/win32/Win32Native.h"

#include <shobjidl.h>

#include <ostream>
#include <vector>

using namespace test;

namespace {

// One call as the list received it. The defaults make boxUp false, so an expected call that leaves
// it out also demands that no box was on screen at that moment.
struct Call {
    const char* what;
    HWND hwnd;
    ULONGLONG a = 0, b = 0; // the state; or the value and the total
    bool boxUp = false;     // a box of ours was on screen
    bool operator==(const Call& o) const
    {
        // The names are compared by content: equal literals in the recorder and in a test need not
        // share an address.
        return std::string(what) == o.what && hwnd == o.hwnd && a == o.a && b == o.b && boxUp == o.boxUp;
    }
};

// Found by GoogleTest through the argument's namespace, so that a failed comparison of calls lists
// them readably and not as raw bytes.
void PrintTo(const Call& c, std::ostream* os)
{
    *os << c.what << "(" << c.hwnd << ", " << c.a << ", " << c.b << (c.boxUp ? ") with a box up" : ")");
}

// Looks only at the top-level windows of the calling thread, so the answer holds for boxes shown
// by the thread that calls the list.
bool BoxUp()
{
    bool found = false;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            // Room for 15 characters and the terminator. A longer class name is cut and cannot
            // equal "#32770", the system's dialog class, which message boxes have.
            char name[16] = {};
            GetClassNameA(hwnd, name, sizeof name);
            if (IsWindowVisible(hwnd) && std::string(name) == "#32770")
                *reinterpret_cast<bool*>(out) = true;
            // The enumeration goes on after a match; the flag is never set back, so later windows
            // cannot undo it.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Lives as a member of the fixture, not on the heap: the reference count is kept for checking and
// never destroys the object.
class RecordingTaskbarList final : public ITaskbarList3 {
public:
    std::vector<Call> calls;
    // Starts at 1 for the fixture's own hold; TearDown expects exactly that value again.
    LONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_ITaskbarList || iid == IID_ITaskbarList2 || iid == IID_ITaskbarList3) {
            *out = this;
            // By COM's rule a pointer handed out carries a reference, which the receiver has to
            // release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    // Nothing is deleted at 0, since the fixture owns the storage.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

    HRESULT STDMETHODCALLTYPE HrInit() override
    {
        // This call names no window, so it is recorded with a null one, and boxUp keeps its
        // default.
        calls.push_back({"HrInit", nullptr});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND hwnd, TBPFLAG state) override
    {
        // BoxUp is asked during the call itself; once the run has returned, its message box would
        // be gone and the order could no longer be told.
        calls.push_back({"SetProgressState", hwnd, static_cast<ULONGLONG>(state), 0, BoxUp()});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND hwnd, ULONGLONG done, ULONGLONG total) override
    {
        calls.push_back({"SetProgressValue", hwnd, done, total, BoxUp()});
        return S_OK;
    }

    // Nothing else is for a progress display.
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return Unexpected("AddTab"); }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return Unexpected("DeleteTab"); }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return Unexpected("ActivateTab"); }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return Unexpected("SetActiveAlt"); }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override
    {
        return Unexpected("MarkFullscreenWindow");
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return Unexpected("RegisterTab"); }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return Unexpected("UnregisterTab"); }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return Unexpected("SetTabOrder"); }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return Unexpected("SetTabActive"); }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override
    {
        return Unexpected("ThumbBarAddButtons");
    }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override
    {
        return Unexpected("ThumbBarUpdateButtons");
    }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override
    {
        return Unexpected("ThumbBarSetImageList");
    }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return Unexpected("SetOverlayIcon"); }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return Unexpected("SetThumbnailTooltip"); }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return Unexpected("SetThumbnailClip"); }

private:
    // Fails the test without stopping it, and the caller gets an ordinary COM error to carry on
    // with.
    HRESULT Unexpected(const char* what)
    {
        ADD_FAILURE() << what << " called";
        return E_NOTIMPL;
    }
};

class TaskbarTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Comes after the base has set up and before any test body, so the first call of a run is
        // already recorded.
        forms::win32::ReplaceTaskbarList(&list);
    }
    void TearDown() override
    {
        // The list is withdrawn before the references are counted: whatever was taken during the
        // test has to be released by then.
        forms::win32::ReplaceTaskbarList(nullptr);
        WindowTest::TearDown();
        EXPECT_EQ(list.references, 1) << "the list was not let go";
    }

    // The taskbar button is the application window's: the tool window has
    // none of its own.
    Call State(TBPFLAG state) const
    {
        // The state goes into a, while b stays 0 as in the recorder's entry.
        return {"SetProgressState", forms::win32::ApplicationWindow(), ULONGLONG(state)};
    }
    Call Value(ULONGLONG done, ULONGLONG total) const
    {
        return {"SetProgressValue", forms::win32::ApplicationWindow(), done, total};
    }

    RecordingTaskbarList list;
};

TEST_F(TaskbarTest, ARunShowsOnTheProgramsButtonAndIsClearedBeforeItsMessage)
{
    const std::string path = dir("target.bin");
    // Three full chunks of 65536 and a rest of 1234, 197842 bytes in all: the values step through
    // 65536, 131072 and 196608 and end on the size itself, not on a fourth multiple.
    const std::size_t size = 3 * 65536 + 1234;
    WriteFile(path, Pattern(size));
    form->TargetPath = path;
    RunToCompletion(form->Button2, std::int64_t(size));
    // The whole list is compared, so an extra, missing or swapped call fails.
    // State(TBPF_NOPROGRESS) with boxUp false is what proves the clearing comes before the
    // message.
    EXPECT_EQ(list.calls, (std::vector<Call>{{"HrInit", nullptr},
                                             State(TBPF_NORMAL),
                                             Value(0, size),
                                             Value(65536, size),
                                             Value(131072, size),
                                             Value(196608, size),
                                             Value(size, size),
                                             State(TBPF_NOPROGRESS)}));
}

TEST_F(TaskbarTest, AFailedRunIsClearedBeforeItsMessage)
{
    const std::string path = dir("target.bin");
    constexpr std::int64_t size = 64 * 65536;
    WriteFile(path, Pattern(size));
    form->TargetPath = path;
    // Set up before the click, because Click returns only when the run is over.
    const auto cutter = CutDuringRun(path, size);
    Confirm(Press::Yes);
    form->Button2->Click();
    // Without a cut there is no value to compare with below, so the test stops here.
    ASSERT_GT(cutAt, 0) << "the run never let the test in";
    EXPECT_TRUE(answerer.AllAnswered());
    // HrInit, the normal state, at least one value and the clearing make four; the check also
    // keeps the indexes below within the list.
    ASSERT_GE(list.calls.size(), 4u);
    EXPECT_EQ(list.calls[1], State(TBPF_NORMAL));
    // How many values come before the cut depends on when it falls, so only the start and the last
    // two calls are checked.
    EXPECT_EQ(list.calls[list.calls.size() - 2], Value(ULONGLONG(cutAt), ULONGLONG(size))) << "the last chunk done";
    EXPECT_EQ(list.calls.back(), State(TBPF_NOPROGRESS)) << "cleared, and with no box up yet";
}

TEST_F(TaskbarTest, ARunThatDoesNotStartLeavesTheTaskbarAlone)
{
    form->TargetPath = dir("missing.bin");
    RunToRefusal(form->Button2, cipher::MsgCannotLoad);
    // Not even HrInit is expected: a run refused for its missing file must not touch the list at
    // all.
    EXPECT_EQ(list.calls, std::vector<Call>{});
}

} // namespace
