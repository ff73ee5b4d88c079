#include "forms/Panel.h"

#include "forms/qt/QtNative.h"

#include <QLabel>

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
    // A fixed-size frame paints its text clipped at the right edge, as a
    // panel does; a label never elides or wraps it.
    auto* panel = new QLabel(form.Native().widget);
    panel->setObjectName(desc.Name);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setLineWidth(1);
    panel->setTextFormat(Qt::PlainText);
    panel->setAlignment(ToQt(desc.Alignment));
    panel->setIndent(3);
    panel->setText(qt::FromBytes(caption_));
    native_ = std::make_unique<TNativeControl>(TNativeControl{panel});
    qt::Place(panel, desc);
}

void TPanel::SetCaption(const std::string& value)
{
    caption_ = value;
    qt::ShowText(static_cast<QLabel*>(native_->widget), qt::FromBytes(value));
}

} // namespace forms
