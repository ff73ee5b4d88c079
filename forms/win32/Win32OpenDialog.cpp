#include "forms/OpenDialog.h"

#include "forms/Application.h"
#include "forms/win32/Win32Native.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

namespace forms {

bool TOpenDialog::Execute()
{
    if (Application->Terminated())
        return false;
    // Room for the longest path the ANSI dialog can hand back; the current
    // name pre-fills it.
    std::vector<char> name(std::max<std::size_t>(FileName.size() + 1, 32768), '\0');
    FileName.copy(name.data(), FileName.size());

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = win32::OwnerWindow();
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
    ofn.Flags = OFN_EXPLORER | ((Options & ofHideReadOnly) ? OFN_HIDEREADONLY : 0) |
                ((Options & ofEnableSizing) ? OFN_ENABLESIZING : 0) |
                ((Options & ofDontAddToRecent) ? OFN_DONTADDTORECENT : 0);
    if (!GetOpenFileNameA(&ofn))
        return false;
    FileName = name.data();
    return true;
}

} // namespace forms
