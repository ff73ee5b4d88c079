/*
 * Places, enables, measures and deletes the Qt widget behind a control; derived constructors such
 * as TButton's set native_, which the accessors here need first.
 */
#include "forms/qt/QtNative.h"

namespace forms {

namespace qt {
void Place(QWidget* widget, const TComponentDesc& desc)
{
    widget->setGeometry(desc.Left, desc.Top, desc.Width, desc.Height);
    widget->show();
}
} // namespace qt

TControl::TControl(TForm& form, const TComponentDesc& desc)
    : TComponent(&form),
      desc_(desc)
{
}

TControl::~TControl()
{
    // Deleting a widget also detaches it from its Qt parent, which then won't delete it again.
    if (native_)
        delete native_->widget;
}

bool TControl::GetEnabled() const
{
    return native_->widget->isEnabled();
}

void TControl::SetEnabled(const bool& value)
{
    native_->widget->setEnabled(value);
}

TRect TControl::BoundsRect() const
{
    const QRect r = native_->widget->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

} // namespace forms
