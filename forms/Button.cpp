#include "forms/Button.h"

#include "forms/Application.h"

namespace forms {

void TButton::Click()
{
    if (!OnClick)
        return;
    // Nothing may unwind through the native message loop.
    try {
        OnClick(this);
    } catch (...) {
        Application->HandleException();
    }
}

} // namespace forms
