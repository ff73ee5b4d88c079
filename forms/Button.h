#pragma once

#include "forms/Control.h"

#include <string>

namespace forms {

class TButton : public TControl {
    std::string GetCaption() const { return caption_; }
    void SetCaption(const std::string& value);

public:
    TButton(TForm& form, const TComponentDesc& desc);

    TProperty<TButton, std::string, &TButton::GetCaption, &TButton::SetCaption> Caption{this};
    TNotifyEvent OnClick;

    // What a press does: runs OnClick; an exception escaping it is shown by
    // the application and goes no further.
    void Click();

private:
    std::string caption_;
};

} // namespace forms
