#pragma once

#include "forms/Control.h"

#include <string>

namespace forms {

// A raised one-pixel bevel with one line of text: a path, which gives up part
// of its folders when it is wider than the panel (PathElision.h).
class TPanel : public TControl {
    std::string GetCaption() const { return caption_; }
    void SetCaption(const std::string& value);

public:
    TPanel(TForm& form, const TComponentDesc& desc);

    TProperty<TPanel, std::string, &TPanel::GetCaption, &TPanel::SetCaption> Caption{this};

private:
    std::string caption_;
};

} // namespace forms
