/*
 * Shows a caption as a QLabel on the form and refits the widget to its text when built and
 * whenever the caption is shown again.
 */
#include "forms/Label.h"

#include "forms/qt/QtNative.h"

#include <QLabel>

namespace forms {

namespace {
// The width follows the text, but the designed height is a minimum: designed 13, a hint of 15
// gives 15 and one of 11 stays 13.
void FitToText(QLabel* label, int designedHeight)
{
    const QSize hint = label->sizeHint();
    label->resize(hint.width(), std::max(designedHeight, hint.height()));
}
} // namespace

TLabel::TLabel(TForm& form, const TComponentDesc& desc)
    : TControl(form, desc),
      caption_(desc.Caption)
{
    auto* label = new QLabel(form.Native().widget);
    label->setObjectName(desc.Name);
    // Captions are data (paths, counts), never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(qt::FromBytes(caption_));
    native_ = std::make_unique<TNativeControl>(TNativeControl{label});
    qt::Place(label, desc);
    // Must follow Place, which would set the designed size again.
    FitToText(label, desc.Height);
}

void TLabel::ShowCaption()
{
    auto* label = static_cast<QLabel*>(native_->widget);
    qt::ShowText(label, qt::FromBytes(caption_));
    FitToText(label, desc_.Height);
}

} // namespace forms
