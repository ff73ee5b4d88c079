#include "bench/BoxWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace bench {

struct BoxWatcher::Impl {
    std::function<void(const std::string&)> seen;
    QTimer timer;
    QPointer<QWidget> last;
};

BoxWatcher::BoxWatcher(std::function<void(const std::string& text)> seen)
    : impl_(std::make_unique<Impl>())
{
    impl_->seen = std::move(seen);
    // A few milliseconds late at most on a run of many seconds; a timer
    // costs the run between chunks less than watching every event would.
    QObject::connect(&impl_->timer, &QTimer::timeout, [impl = impl_.get()] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box == impl->last)
            return;
        impl->last = box;
        impl->seen(box->text().toStdString());
        QAbstractButton* button = box->button(QMessageBox::Yes);
        if (button == nullptr)
            button = box->button(QMessageBox::Ok);
        if (button == nullptr && !box->buttons().isEmpty())
            button = box->buttons().front();
        if (button != nullptr)
            button->click();
    });
    impl_->timer.start(2);
}

BoxWatcher::~BoxWatcher() = default;

} // namespace bench
