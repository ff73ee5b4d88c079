// The Win32 window as the system sees it: its styles, its owner in the
// taskbar, its icon and font, and the Tab sequence. Where the controls stand
// is checked from outside by the end-to-end driver.
#include "WindowFixture.h"

#include "cipher/PasswordRule.h"
#include "forms/Dialogs.h"
#include "forms/win32/Win32Native.h"

#include <commctrl.h>

#include <cstdlib>
#include <vector>

using namespace test;

namespace {

HWND Hwnd(const forms::TControl* control)
{
    return control->Native().hwnd;
}

} // namespace

TEST_F(WindowTest, IsAFixedToolWindowOwnedByTheTaskbarEntry)
{
    HWND window = form->Native().hwnd;
    const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrA(window, GWL_EXSTYLE);
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));

    RECT client, frame;
    GetClientRect(window, &client);
    GetWindowRect(window, &frame);
    EXPECT_EQ(client.right, 343);
    EXPECT_EQ(client.bottom, 223);
    EXPECT_EQ(frame.left, 419);
    EXPECT_EQ(frame.top, 205);

    // The tool window has no taskbar button; its owner stands for the
    // program there, under the application's title.
    HWND owner = GetWindow(window, GW_OWNER);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner, forms::win32::ApplicationWindow());
    EXPECT_EQ(forms::win32::WindowText(owner), "Morvane");
    EXPECT_FALSE(GetWindowLongPtrA(owner, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);

    EXPECT_NE(SendMessageA(window, WM_GETICON, ICON_BIG, 0), 0) << "the window's icon";
    EXPECT_NE(SendMessageA(window, WM_GETICON, ICON_SMALL, 0), 0);
}

TEST_F(WindowTest, ControlsUseTheDesignedFontAndMaskThePassword)
{
    for (const forms::TControl* control :
         {static_cast<forms::TControl*>(form->Button1), static_cast<forms::TControl*>(form->Label3),
          static_cast<forms::TControl*>(form->Edit1), static_cast<forms::TControl*>(form->Edit3)}) {
        SCOPED_TRACE(control->Name);
        LOGFONTA font{};
        ASSERT_NE(
            GetObjectA(reinterpret_cast<HFONT>(SendMessageA(Hwnd(control), WM_GETFONT, 0, 0)), sizeof font, &font), 0);
        EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
        EXPECT_EQ(font.lfHeight, -11);
    }
    EXPECT_TRUE(GetWindowLongPtrA(Hwnd(form->Edit3), GWL_STYLE) & ES_PASSWORD);
}

// The manifest asks for Common Controls 6, whose controls draw in the
// system's visual style; without it the system hands out the old ones,
// whose buttons know nothing of their ideal size.
TEST_F(WindowTest, ControlsComeFromCommonControls6)
{
    SIZE ideal{0, 0};
    EXPECT_TRUE(SendMessageA(Hwnd(form->Button1), BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
}

TEST_F(WindowTest, TabVisitsTheButtonsThenThePasswordBox)
{
    HWND window = form->Native().hwnd;
    const std::vector<forms::TControl*> expected = {form->Button2, form->Button3, form->Button4, form->Button5,
                                                    form->Button6, form->Edit3,   form->Button1};
    HWND at = Hwnd(form->Button1);
    for (forms::TControl* next : expected) {
        at = GetNextDlgTabItem(window, at, FALSE);
        EXPECT_EQ(at, Hwnd(next)) << "after Tab expected " << next->Name;
    }
}

namespace {

// What a system message box shows besides its text.
struct BoxLook {
    HICON icon = nullptr; // nullptr: no icon
    std::vector<int> buttons;
    int defaultButton = 0;
};

BoxLook LookAt(HWND box)
{
    BoxLook look;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child))
            continue;
        char name[32] = {};
        GetClassNameA(child, name, sizeof name);
        const LONG_PTR style = GetWindowLongPtrA(child, GWL_STYLE);
        if (lstrcmpiA(name, "Button") == 0) {
            look.buttons.push_back(GetDlgCtrlID(child));
            if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                look.defaultButton = GetDlgCtrlID(child);
        } else if (lstrcmpiA(name, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON)
            look.icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
    }
    return look;
}

} // namespace

// Where the boxes stand is checked by the end-to-end driver: here no window
// owns them, and the system centres an unowned box on the screen anyway.
TEST_F(WindowTest, BoxesCarryTheirFlags)
{
    answerer.Expect("Morvane", "Cipher completed", Press::Ok, [](HWND box) {
        const BoxLook look = LookAt(box);
        EXPECT_EQ(look.icon, nullptr);
        EXPECT_EQ(look.buttons, std::vector<int>{IDOK});
    });
    forms::ShowMessage("Cipher completed");
    answerer.Expect("Morvane", "Aborted", Press::Escape);
    forms::ShowMessage("Aborted");
    EXPECT_TRUE(answerer.AllAnswered());

    answerer.Expect("Tesmody", "Proceed?", Press::No, [](HWND box) {
        const BoxLook look = LookAt(box);
        EXPECT_EQ(look.icon, LoadIconA(nullptr, IDI_WARNING));
        EXPECT_EQ(look.buttons, (std::vector<int>{IDYES, IDNO}));
        EXPECT_EQ(look.defaultButton, IDNO);
    });
    answerer.Expect("Morvane", "Aborted", Press::Ok);
    form->Button2->Click();
    EXPECT_TRUE(answerer.AllAnswered());

    form->Button2->OnClick = [](forms::TObject*) { throw forms::Exception("Disk gone"); };
    answerer.Expect("Morvane", "Disk gone.", Press::Ok,
                    [](HWND box) { EXPECT_EQ(LookAt(box).icon, LoadIconA(nullptr, IDI_ERROR)); });
    form->Button2->Click();
    EXPECT_TRUE(answerer.AllAnswered());
}

namespace {

// Another window takes the activation and gives it back, as Alt+Tab to
// another program and back does.
void ActivateAwayAndBack(HWND window)
{
    HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_POPUP | WS_VISIBLE, 0, 0, 80, 40, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    // Activation goes through the window system, which may answer late on a
    // busy machine: each change is waited for, not assumed after one pass.
    SetForegroundWindow(other);
    SetActiveWindow(other);
    ASSERT_TRUE(test::ProcessMessagesUntil([&] { return GetActiveWindow() == other; }));
    SetForegroundWindow(window);
    SetActiveWindow(window);
    ASSERT_TRUE(test::ProcessMessagesUntil([&] { return GetActiveWindow() == window; }));
    forms::Application->ProcessMessages();
    DestroyWindow(other);
    ASSERT_EQ(GetActiveWindow(), window);
}

} // namespace

TEST_F(WindowTest, ComingBackTheFocusIsWhereTheUserLeftItOrOnTheFirstControl)
{
    HWND window = form->Native().hwnd;
    SetFocus(Hwnd(form->Button3));
    // The focus comes back through messages of its own, which a busy
    // machine may deliver a little after the activation.
    ActivateAwayAndBack(window);
    EXPECT_TRUE(test::ProcessMessagesUntil([&] { return GetFocus() == Hwnd(form->Button3); }))
        << "the user's place is kept";

    // A run disables the button that started it, which loses the focus; the
    // window is left with none, so coming back the first control takes it.
    const std::string path = dir("target.bin");
    WriteFile(path, Pattern(1000));
    form->TargetPath = path;
    SetFocus(Hwnd(form->Button2)); // as the click on it would
    RunToCompletion(form->Button2, 1000);
    ActivateAwayAndBack(window);
    EXPECT_TRUE(test::ProcessMessagesUntil([&] { return GetFocus() == Hwnd(form->Button1); }))
        << "focus on " << form->Button1->Name << " expected, found " << GetFocus();
}

// Typed as a keyboard types it, each character a WM_CHAR through the
// window's queue, a password the ANSI code page holds keys RC4 with exactly
// its bytes there; one it cannot hold is refused before the confirmation,
// where the '?' or look-alike of a lossy conversion would have keyed the
// file. MORVANE_TEST_CODE_PAGE names the code page a run is meant to be
// under, so that a locale that did not take is not passed as another.
TEST_F(WindowTest, APasswordBeyondTheCodePageIsRefusedAndOneWithinKeysItsBytes)
{
    if (const char* wanted = std::getenv("MORVANE_TEST_CODE_PAGE")) {
        ASSERT_EQ(std::to_string(GetACP()), wanted) << "the locale did not give the code page";
    }
    const std::vector<CodePagePassword> rows = CodePagePasswords(GetACP());
    if (rows.empty())
        GTEST_SKIP() << "no passwords written out for code page " << GetACP();
    HWND box = Hwnd(form->Edit3);
    for (const CodePagePassword& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = dir(std::string(row.what) + ".bin");
        const Bytes original = Pattern(5000, 3);
        WriteFile(path, original);
        form->TargetPath = path;
        SetWindowTextW(box, L"");
        for (const wchar_t c : row.typed)
            ASSERT_TRUE(PostMessageW(box, WM_CHAR, c, 1));
        ASSERT_TRUE(ProcessMessagesUntil(
            [&] { return GetWindowTextLengthW(box) == static_cast<int>(row.typed.size()); }));
        std::wstring shown(row.typed.size() + 1, L'\0');
        shown.resize(static_cast<std::size_t>(GetWindowTextW(box, shown.data(), static_cast<int>(shown.size()))));
        EXPECT_TRUE(shown == row.typed) << "the box does not hold what was typed";
        if (row.key) {
            RunToCompletion(form->Button6, std::int64_t(original.size()));
            EXPECT_EQ(ReadFile(path), RefRc4(original, *row.key));
        } else {
            answerer.Expect("Morvane", cipher::MsgPasswordNotInCodePage, Press::Ok);
            form->Button6->Click();
            EXPECT_TRUE(answerer.AllAnswered());
            EXPECT_EQ(ReadFile(path), original);
            EXPECT_EQ(LockState(), "all enabled");
        }
    }
}
