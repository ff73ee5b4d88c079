#include "forms/Button.h"

#include "forms/qt/QtNative.h"

#include <QPushButton>

namespace forms {

TButton::TButton(TForm& form, const TComponentDesc& desc)
    : TControl(form, desc),
      caption_(desc.Caption)
{
    auto* button = new QPushButton(qt::FromBytes(caption_), form.Native().widget);
    button->setObjectName(desc.Name);
    // Enter presses the focused button, as on Windows. Outside a dialog no
    // button ever becomes the default, so Enter elsewhere presses nothing.
    button->setAutoDefault(true);
    QObject::connect(button, &QPushButton::clicked, [this] { Click(); });
    native_ = std::make_unique<TNativeControl>(TNativeControl{button});
    qt::Place(button, desc);
}

void TButton::SetCaption(const std::string& value)
{
    caption_ = value;
    static_cast<QPushButton*>(native_->widget)->setText(qt::FromBytes(value));
}

} // namespace forms
