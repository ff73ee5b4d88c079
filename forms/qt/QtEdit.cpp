#include "forms/Edit.h"

#include "forms/qt/QtNative.h"

#include <QLineEdit>

namespace forms {

TEdit::TEdit(TForm& form, const TComponentDesc& desc)
    : TControl(form, desc)
{
    auto* edit = new QLineEdit(qt::FromBytes(desc.Caption), form.Native().widget);
    edit->setObjectName(desc.Name);
    if (desc.Password)
        edit->setEchoMode(QLineEdit::Password);
    native_ = std::make_unique<TNativeControl>(TNativeControl{edit});
    qt::Place(edit, desc);
}

std::string TEdit::GetText() const
{
    return qt::ToBytes(static_cast<QLineEdit*>(native_->widget)->text());
}

void TEdit::SetText(const std::string& value)
{
    static_cast<QLineEdit*>(native_->widget)->setText(qt::FromBytes(value));
}

} // namespace forms
