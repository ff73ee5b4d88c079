#include "forms/qt/QtWaylandDecoration.h"

#include "forms/qt/QtWaylandPrivate.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QWindow>
#include <QtPlugin>
#include <qpa/qwindowsysteminterface.h>

#include <cstring>

namespace forms::qt {

namespace {

using QtWaylandClient::QWaylandAbstractDecoration;
using QtWaylandClient::QWaylandInputDevice;

// Qt's own frame on Wayland offers minimise and maximise whatever the
// window's flags say. This one offers what the form asks for: a title bar
// that moves the window and a close box, and a thin border. The window has
// a fixed size, so no edge resizes it, and there is no window menu, which
// would offer the rest again.
class Frame final : public QWaylandAbstractDecoration {
public:
    QMargins margins(MarginsType type) const override
    {
        if (type == ShadowsOnly)
            return {};
        return {Border, TitleHeight, Border, Border};
    }

    bool handleMouse(QWaylandInputDevice* input, const QPointF& local, const QPointF& /*global*/,
                     Qt::MouseButtons buttons, Qt::KeyboardModifiers /*modifiers*/) override
    {
        const Part part = PartAt(local);
        // The close box acts on its release, as a button does, and only
        // after a press on it.
        if (isLeftClicked(buttons))
            closePressed_ = part == Part::Close;
        else if (isLeftReleased(buttons)) {
            const bool close = closePressed_ && part == Part::Close;
            closePressed_ = false;
            if (close)
                QWindowSystemInterface::handleCloseEvent(window());
        }
        if (part == Part::Title && isLeftClicked(buttons))
            startMove(input, buttons);
        setMouseButtons(buttons);
        return part != Part::Content;
    }

    bool handleTouch(QWaylandInputDevice* input, const QPointF& local, const QPointF& /*global*/,
                     QEventPoint::State state, Qt::KeyboardModifiers /*modifiers*/) override
    {
        const Part part = PartAt(local);
        if (state == QEventPoint::Pressed) {
            if (part == Part::Close)
                QWindowSystemInterface::handleCloseEvent(window());
            else if (part == Part::Title)
                startMove(input, Qt::LeftButton);
        }
        return part != Part::Content;
    }

protected:
    void paint(QPaintDevice* device) override
    {
        const QRectF surface(QPointF(0, 0), QSizeF(device->width(), device->height()) / device->devicePixelRatioF());
        const QPalette palette = QGuiApplication::palette();
        QPainter painter(device);
        painter.fillRect(surface, palette.color(QPalette::Mid));
        const QRectF titleBar(Border, Border, surface.width() - 2 * Border, TitleHeight - Border);
        painter.fillRect(titleBar, palette.color(QPalette::Window).darker(108));

        QFont font = QGuiApplication::font();
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(palette.color(QPalette::WindowText));
        const QRectF close = CloseBox(surface.width());
        // Centred on the bar, clear of the close box on either side.
        const qreal clearance = surface.width() - close.left() + Border;
        const QRectF caption = titleBar.adjusted(clearance, 0, -clearance, 0);
        const QString title = QFontMetricsF(font).elidedText(window()->title(), Qt::ElideRight, caption.width());
        painter.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, title);

        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette.color(QPalette::WindowText), 1.6));
        const qreal inset = close.width() * 0.3;
        const QRectF cross = close.adjusted(inset, inset, -inset, -inset);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }

private:
    static constexpr int Border = 3;
    static constexpr int TitleHeight = 30;
    static constexpr qreal CloseSize = 22;

    enum class Part { Content, Title, Close, Border };

    // On the right of the title bar, as on most desktops.
    static QRectF CloseBox(qreal surfaceWidth)
    {
        return {surfaceWidth - Border - 4 - CloseSize, (TitleHeight + Border - CloseSize) / 2, CloseSize, CloseSize};
    }

    // Points are on the whole surface: the frame's margins around the
    // window's content.
    Part PartAt(const QPointF& point) const
    {
        const qreal width = window()->width() + 2 * Border;
        if (point.y() < TitleHeight)
            return CloseBox(width).contains(point) ? Part::Close : Part::Title;
        const QRectF content(Border, TitleHeight, window()->width(), window()->height());
        return content.contains(point) ? Part::Content : Part::Border;
    }

    bool closePressed_ = false;
};

} // namespace

// Qt's Wayland platform finds its decorations as plugins; this one is
// linked into the program and registered as a static plugin.
class FramePlugin : public QtWaylandClient::QWaylandDecorationPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.WaylandClient.QWaylandDecorationFactoryInterface.5.4" FILE
                          "QtWaylandDecoration.json")
public:
    QtWaylandClient::QWaylandAbstractDecoration* create(const QString& /*key*/,
                                                       const QStringList& /*parameters*/) override
    {
        return new Frame;
    }
};

void ChooseWaylandFrame()
{
    // The private classes are declared for the Qt this was built with.
    if (std::strcmp(qVersion(), QT_VERSION_STR) != 0 || qEnvironmentVariableIsSet("QT_WAYLAND_DECORATION"))
        return;
    // The plugin's key, from QtWaylandDecoration.json.
    qputenv("QT_WAYLAND_DECORATION", "morvane");
}

} // namespace forms::qt

Q_IMPORT_PLUGIN(FramePlugin)

#include "QtWaylandDecoration.moc"
