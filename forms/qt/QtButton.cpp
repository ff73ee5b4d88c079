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
    // No button is the window's default: Enter presses only a focused one.
    button->setAutoDefault(false);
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
