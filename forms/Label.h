#pragma once

#include "forms/Control.h"

#include <string>

namespace forms {

// One line of plain text that sizes itself to it, keeping its left edge.
class TLabel : public TControl {
    std::string GetCaption() const { return caption_; }
    void SetCaption(const std::string& value);

public:
    TLabel(TForm& form, const TComponentDesc& desc);

    TProperty<TLabel, std::string, &TLabel::GetCaption, &TLabel::SetCaption> Caption{this};

private:
    std::string caption_;
};

} // namespace forms
