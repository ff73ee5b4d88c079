#pragma once

#include "forms/Control.h"
#include "forms/FramePacer.h"

#include <string>

namespace forms {

// One line of plain text that sizes itself to it, keeping its left edge.
// Caption holds the text at once; the screen gets it at the display's pace.
class TLabel : public TControl {
    std::string GetCaption() const { return caption_; }
    void SetCaption(const std::string& value)
    {
        caption_ = value;
        shown_.Changed();
    }

public:
    TLabel(TForm& form, const TComponentDesc& desc);

    TProperty<TLabel, std::string, &TLabel::GetCaption, &TLabel::SetCaption> Caption{this};

private:
    void ShowCaption(); // backend: hands Caption to the native label and fits the label to it

    std::string caption_;
    // Declared last, so that it and its timer go before anything it shows.
    TFramePacer shown_{FrameTimerOf(*this), [this] { ShowCaption(); }};
};

} // namespace forms
