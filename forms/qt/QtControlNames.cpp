#include "forms/qt/QtNative.h"
#include "forms/qt/QtPathPanel.h"

#include <QLabel>

#include <string>

namespace forms {

namespace qt {

// A label or panel shows data (a count, a path) while a screen reader knows
// it by what that data is. Qt reads a label out by its name alone, so the
// data goes into the description, which readers speak after the name.
void ShowText(QLabel* label, const QString& text)
{
    label->setText(text);
    Describe(label, text);
}

void Describe(QLabel* label, const QString& text)
{
    const QString name = label->accessibleName();
    if (!name.isEmpty())
        label->setAccessibleDescription(text == name ? QString() : text);
}

} // namespace qt

void TForm::NameControls()
{
    for (const auto& component : components_) {
        const auto* control = dynamic_cast<const TControl*>(component.get());
        if (control == nullptr)
            continue;
        const TComponentDesc& row = control->Desc();
        QWidget* widget = control->Native().widget;
        if (row.AccessibleName != nullptr)
            widget->setAccessibleName(qt::FromBytes(row.AccessibleName));
        if (row.FocusControl != nullptr) {
            auto* label = qobject_cast<QLabel*>(widget);
            if (label == nullptr)
                throw Exception(std::string("FocusControl on ") + row.Name + ", which is no label");
            QWidget* named = Component<TControl>(row.FocusControl)->Native().widget;
            // The buddy tells readers which control the label stands for; the
            // name is set as well because a panel, being a label itself,
            // would otherwise go by its own text, the path.
            label->setBuddy(named);
            named->setAccessibleName(label->text());
        }
    }
    // A panel may show its path shortened; readers get the whole of it.
    for (const auto& component : components_)
        if (const auto* control = dynamic_cast<const TControl*>(component.get()))
            if (auto* label = qobject_cast<QLabel*>(control->Native().widget)) {
                const auto* panel = dynamic_cast<const qt::PathPanel*>(label);
                qt::Describe(label, panel != nullptr ? panel->Path() : label->text());
            }
}

} // namespace forms
