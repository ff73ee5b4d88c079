#pragma once

#include "forms/Control.h"

#include <string>

namespace forms {

// A single-line edit box. Text is the typed text as bytes in the system's
// 8-bit encoding, which is how its length is counted.
class TEdit : public TControl {
    std::string GetText() const;
    void SetText(const std::string& value);

public:
    TEdit(TForm& form, const TComponentDesc& desc);

    // False when the typed text has a character the 8-bit encoding has no
    // bytes for, which Text would give as '?' or a look-alike letter.
    bool TextInCodePage() const;

    TProperty<TEdit, std::string, &TEdit::GetText, &TEdit::SetText> Text{this};
};

} // namespace forms
