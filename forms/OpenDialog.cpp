/*
 * Sets up an open dialog from its description row, owned by the form.
 */
#include "forms/OpenDialog.h"

#include "forms/Form.h"

namespace forms {

TOpenDialog::TOpenDialog(TForm& form, const TComponentDesc& desc)
    : TComponent(&form),
      InitialDir(desc.InitialDir),
      Options(desc.Options)
{
}

} // namespace forms
