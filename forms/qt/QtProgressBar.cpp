#include "forms/ProgressBar.h"

#include "forms/qt/QtNative.h"

#include <QProgressBar>

namespace forms {

void TProgressBar::CreateNative(TForm& form)
{
    auto* bar = new QProgressBar(form.Native().widget);
    bar->setObjectName(desc_.Name);
    bar->setOrientation(Qt::Horizontal);
    bar->setTextVisible(false);
    native_ = std::make_unique<TNativeControl>(TNativeControl{bar});
    qt::Place(bar, desc_);
}

void TProgressBar::ShowNative(int min, int max, int position)
{
    auto* bar = static_cast<QProgressBar*>(native_->widget);
    // An empty range turns a QProgressBar into a busy indicator; an empty
    // file must leave an empty bar instead.
    if (min == max) {
        bar->setRange(0, 1);
        bar->setValue(0);
        return;
    }
    bar->setRange(min, max);
    bar->setValue(position);
}

} // namespace forms
