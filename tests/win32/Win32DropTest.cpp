// Files dropped on the window from Explorer: WM_DROPFILES with a drop built
// here as the shell builds it, a DROPFILES record followed by the wide names.
#include "WindowFixture.h"

#include "cipher/WidePath_win.h"
#include "forms/win32/Win32Native.h"

#include <shellapi.h>
#include <shlobj.h>

#include <filesystem>
#include <optional>

using namespace test;

namespace {

HDROP MakeDrop(const std::vector<std::wstring>& names)
{
    std::size_t chars = 1; // the list ends with an empty name
    for (const std::wstring& name : names)
        chars += name.size() + 1;
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* at = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(header) + sizeof(DROPFILES));
    for (const std::wstring& name : names) {
        name.copy(at, name.size());
        at += name.size() + 1; // GHND zeroed the terminators
    }
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

// The window answers the drop before SendMessage returns; it must have let
// go of the drop's memory, whatever it made of it.
void DropOn(HWND window, const std::vector<std::wstring>& names)
{
    const HDROP drop = MakeDrop(names);
    SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    EXPECT_EQ(GlobalSize(drop), 0u) << "the drop was not finished";
}

class DropTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        std::filesystem::create_directory(dir.Path("folder"));
    }
    std::wstring Wide(const std::wstring& name) const { return (dir.Path("") / name).wstring(); }
    std::pair<std::string, std::string> Target() const { return {form->TargetPath, form->Edit1->Caption}; }
};

TEST_F(DropTest, OneFileBecomesTheTargetAndNothingElseChangesIt)
{
    // Greek and Cyrillic: no ANSI code page spells both.
    const std::wstring unicode = Wide(L"\u03a9\u03bc\u03ad\u03b3\u03b1 \u0444\u0430\u0439\u043b.bin");
    // A lone surrogate is a valid Windows name and arrives as WTF-8.
    const std::wstring lone = Wide(L"odd\xd800.bin");
    const std::wstring plain = Wide(L"plain.bin");
    struct Row {
        const char* why;
        std::vector<std::wstring> names;
        bool disableLoad;   // as a run does
        bool disableWindow; // as a modal box does
        std::optional<std::wstring> target;
    };
    const Row rows[] = {
        {"a name outside the ANSI code page", {unicode}, false, false, unicode},
        {"a name with a lone surrogate", {lone}, false, false, lone},
        {"two files", {plain, unicode}, false, false, std::nullopt},
        {"a folder", {Wide(L"folder")}, false, false, std::nullopt},
        {"while a run holds the Load button", {plain}, true, false, std::nullopt},
        {"while the window is disabled", {plain}, false, true, std::nullopt},
        {"an empty drop", {}, false, false, std::nullopt},
    };
    HWND window = form->Native().hwnd;
    ASSERT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) << "Explorer would drop nothing here";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        form->TargetPath = "start.bin";
        form->Edit1->Caption = "start.bin";
        form->Button1->Enabled = !row.disableLoad;
        EnableWindow(window, row.disableWindow ? FALSE : TRUE);
        DropOn(window, row.names);
        EnableWindow(window, TRUE);
        form->Button1->Enabled = true;
        const std::string expected = row.target ? cipher::NarrowPath(*row.target) : "start.bin";
        EXPECT_EQ(Target(), std::make_pair(expected, expected));
    }
}

// As in the program, the window is the main form, which owns the boxes.
TEST(DropOnTheMainWindow, ADropWhileTheQuestionIsUpChangesNothing)
{
    TempDir dir;
    const std::string a = dir("a.bin");
    const Bytes original = Pattern(3 * 65536 + 7);
    WriteFile(a, original);
    WriteFile(dir("b.bin"), Pattern(10, 2));
    SetCommandLine({a});
    TForm1* main = nullptr;
    forms::Application->CreateForm(main);
    ASSERT_EQ(main->TargetPath, a);
    {
        ModalAnswerer answerer;
        answerer.Expect("Tesmody", "Proceed?", Press::Yes, [&](NativeBox) {
            HWND window = main->Native().hwnd;
            EXPECT_FALSE(IsWindowEnabled(window)) << "the box leaves its owner enabled";
            DropOn(window, {dir.Path("b.bin").wstring()});
            EXPECT_EQ(main->TargetPath, a);
        });
        answerer.Expect("Morvane", Completed, Press::Ok);
        main->Button2->Click();
        EXPECT_TRUE(answerer.AllAnswered());
    }
    EXPECT_EQ(ReadFile(a), RefInvert(original)) << "Yes ran on the file asked about";
    EXPECT_EQ(ReadFile(dir("b.bin")), Pattern(10, 2));
    forms::Application->DestroyForms();
}

} // namespace
