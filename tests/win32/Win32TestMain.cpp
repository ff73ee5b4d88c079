// Runs the window tests on real Win32 windows.
#include "WindowFixture.h"

#include "forms/win32/Win32Backend.h"
#include "forms/win32/Win32Native.h"

#include <commctrl.h>

namespace test {

void SetCommandLine(std::vector<std::string> arguments)
{
    // Quoted the way a shell would quote them; none of the tests' arguments
    // holds a double quote.
    std::string line = "morvane.exe";
    for (const std::string& a : arguments)
        line += " \"" + a + "\"";
    forms::win32::SetCommandLine(line);
}

NativeRange NativeRangeOf(const forms::TProgressBar& bar)
{
    HWND hwnd = bar.Native().hwnd;
    return {static_cast<int>(SendMessageA(hwnd, PBM_GETRANGE, TRUE, 0)),
            static_cast<int>(SendMessageA(hwnd, PBM_GETRANGE, FALSE, 0)),
            static_cast<int>(SendMessageA(hwnd, PBM_GETPOS, 0, 0))};
}

} // namespace test

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    test::SetCommandLine({});
    forms::Application->Initialize();
    forms::Application->Title = "Morvane";
    const int result = RUN_ALL_TESTS();
    forms::Application->DestroyForms();
    return result;
}
