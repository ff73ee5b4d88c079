#include "forms/OpenDialog.h"

#include "cipher/WidePath_win.h"
#include "forms/Application.h"
#include "forms/FramePacer.h"
#include "forms/win32/Win32Native.h"

#include <commdlg.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace forms {

bool TOpenDialog::Execute()
{
    if (Application->Terminated())
        return false;
    // The window waits behind the dialog as it stands now.
    TFramePacer::ShowAllPending();
    // The wide dialog: the ANSI one hands back a name the code page cannot
    // spell as its best-fit look-alike, which may be another file's name.
    const std::wstring current = cipher::WidePath(FileName).value_or(std::wstring());
    const std::optional<std::wstring> initialDir = cipher::WidePath(InitialDir);
    // Room for the longest path the dialog can hand back; the current name
    // pre-fills it.
    std::vector<wchar_t> name(std::max<std::size_t>(current.size() + 1, 32768), L'\0');
    current.copy(name.data(), current.size());

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = win32::OwnerWindow();
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrInitialDir = initialDir && !initialDir->empty() ? initialDir->c_str() : nullptr;
    ofn.Flags = OFN_EXPLORER | ((Options & ofHideReadOnly) ? OFN_HIDEREADONLY : 0) |
                ((Options & ofEnableSizing) ? OFN_ENABLESIZING : 0) |
                ((Options & ofDontAddToRecent) ? OFN_DONTADDTORECENT : 0);
    if (!GetOpenFileNameW(&ofn))
        return false;
    FileName = cipher::NarrowPath(name.data());
    return true;
}

} // namespace forms
