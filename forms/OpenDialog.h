#pragma once

#include "forms/FormDescription.h"
#include "forms/Object.h"

#include <string>

namespace forms {

class TForm;

// The system's modal file-open dialog.
class TOpenDialog : public TComponent {
public:
    TOpenDialog(TForm& form, const TComponentDesc& desc);

    // True when the user chose a file; FileName then holds its full path:
    // the bytes the file system uses on POSIX, the name in UTF-8 on Windows
    // (WTF-8, which spells a lone surrogate too). A cancel leaves FileName as
    // it was.
    // FileName pre-fills the dialog.
    bool Execute();

    std::string FileName;
    std::string InitialDir;
    TOpenOptions Options;
};

} // namespace forms
