#include "forms/Edit.h"

#include "cipher/Wipe.h"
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
    // As the system's edit box on Windows, it takes no drops: a file dropped
    // on it goes to the window, which may take it as a file, rather than
    // into the box as the text of its name.
    edit->setAcceptDrops(false);
    native_ = std::make_unique<TNativeControl>(TNativeControl{edit});
    qt::Place(edit, desc);
}

std::string TEdit::GetText() const
{
    QByteArray bytes = static_cast<QLineEdit*>(native_->widget)->text().toLocal8Bit();
    std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // The text may be a password; the conversion's own copy is wiped, as the
    // callers wipe theirs.
    cipher::SecureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return text;
}

// Here the text is the UTF-8 bytes of what was typed, which leave nothing
// out.
bool TEdit::TextInCodePage() const
{
    return true;
}

void TEdit::SetText(const std::string& value)
{
    static_cast<QLineEdit*>(native_->widget)->setText(qt::FromBytes(value));
}

} // namespace forms
