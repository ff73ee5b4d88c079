/*
 * Shows a caption through a PathPanel, which may shorten what it draws while caption_ and the
 * widget's own copy stay whole.
 */
#include "forms/Panel.h"

#include "forms/qt/QtNative.h"
#include "forms/qt/QtPathPanel.h"

namespace forms {

namespace {
Qt::Alignment ToQt(TAlignment alignment)
{
    switch (alignment) {
    case taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter: return Qt::AlignCenter;
    case taLeftJustify: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}
} // namespace

TPanel::TPanel(TForm& form, const TComponentDesc& desc)
    : TControl(form, desc),
      caption_(desc.Caption)
{
    auto* panel = new qt::PathPanel(form.Native().widget);
    panel->setObjectName(desc.Name);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setLineWidth(1);
    panel->setTextFormat(Qt::PlainText);
    panel->setAlignment(ToQt(desc.Alignment));
    panel->setIndent(3);
    native_ = std::make_unique<TNativeControl>(TNativeControl{panel});
    qt::Place(panel, desc);
    // Comes last so that this first fit already counts the frame, the indent and the size from
    // Place.
    panel->SetPath(qt::FromBytes(caption_));
}

void TPanel::SetCaption(const std::string& value)
{
    caption_ = value;
    // Goes through SetPath because text given to setText would be lost at the next resize or font
    // change, when the panel redraws its stored path.
    static_cast<qt::PathPanel*>(native_->widget)->SetPath(qt::FromBytes(value));
}

} // namespace forms
