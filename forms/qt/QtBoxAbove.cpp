#include "forms/qt/QtBoxAbove.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformwindow.h>

namespace forms::qt {

namespace {

// Qt 6.4's Wayland platform frees a frame callback on its own thread without
// the lock under which hiding frees it too: a surface dropped while its frame
// is being answered is freed twice and the program aborts. A surface is only
// dropped, then, once Qt delivers an update, which it holds back until the
// last frame is answered.
//
// The new surface is drawn afresh once shown. Qt would hand it the box's
// last frame, and while the compositor still holds that buffer Qt skips the
// commit: the surface never gets a frame, the compositor never maps it, and
// the box waits unseen for an answer.
class MapAnew : public QObject {
public:
    MapAnew(QWindow& window, QWidget& box)
        : QObject(&window),
          box_(&box)
    {
        window.installEventFilter(this);
        window.requestUpdate();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWindow*>(watched);
        if (window == nullptr || box_ == nullptr)
            return false;
        if (!mapped_ && event->type() == QEvent::UpdateRequest) {
            if (window->handle() == nullptr || box_->isActiveWindow()) {
                Done(*window);
                return false;
            }
            window->handle()->setVisible(false);
            window->handle()->setVisible(true);
            mapped_ = true;
        } else if (mapped_ && event->type() == QEvent::Expose && window->isExposed()) {
            // Dirty before Qt handles the exposure, which then paints into a
            // free buffer instead of only flushing the old one.
            box_->update();
            Done(*window);
        }
        return false;
    }

private:
    void Done(QWindow& window)
    {
        window.removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> box_;
    bool mapped_ = false;
};

} // namespace

void MapBoxAnew(QWidget& box)
{
    QWindow* window = box.windowHandle();
    // One remapping at a time: activation changes come in bursts.
    if (window == nullptr || window->handle() == nullptr || window->findChild<MapAnew*>() != nullptr)
        return;
    new MapAnew(*window, box);
}

} // namespace forms::qt
