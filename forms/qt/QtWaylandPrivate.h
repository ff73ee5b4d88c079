// The parts of QtWaylandClient's private decoration classes that the
// program's own window frame uses, as Qt 6.4.2's libQt6WaylandClient exports
// them. Debian 12's qt6-wayland-dev installs none of QtWaylandClient's
// private headers, so they are declared here, and must match that library:
// the virtual functions in its order, no data beyond QObject's. The build
// compiles against them only with Qt 6.4.2, and the program chooses its
// frame only when it runs on the Qt it was built with.
#pragma once

#include <QEventPoint>
#include <QMargins>
#include <QObject>
#include <QPointF>

class QPaintDevice;
class QWindow;

namespace QtWaylandClient {

class QWaylandInputDevice;

class QWaylandAbstractDecoration : public QObject {
public:
    enum MarginsType { Full, ShadowsExcluded, ShadowsOnly };

    static const QMetaObject staticMetaObject;
    const QMetaObject* metaObject() const override;
    void* qt_metacast(const char* name) override;
    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;

    QWaylandAbstractDecoration();
    ~QWaylandAbstractDecoration() override;

    // Asks for the frame to be painted again.
    void update();
    QWindow* window() const;

    virtual QMargins margins(MarginsType type = Full) const = 0;
    // Local points are on the whole surface, frame included. True when the
    // frame took the event, false when it belongs to the window's content.
    virtual bool handleMouse(QWaylandInputDevice* input, const QPointF& local, const QPointF& global,
                             Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) = 0;
    virtual bool handleTouch(QWaylandInputDevice* input, const QPointF& local, const QPointF& global,
                             QEventPoint::State state, Qt::KeyboardModifiers modifiers) = 0;

protected:
    virtual void paint(QPaintDevice* device) = 0;

    // The buttons of the last mouse event, against which the next one tells
    // a press or a release.
    void setMouseButtons(Qt::MouseButtons buttons);
    bool isLeftClicked(Qt::MouseButtons buttons);
    bool isLeftReleased(Qt::MouseButtons buttons);
    // The compositor's interactive move, started by the press in buttons.
    void startMove(QWaylandInputDevice* input, Qt::MouseButtons buttons);
};

// What a decoration plugin implements; Qt finds it by the interface id below
// and by a key listed in the plugin's metadata.
class QWaylandDecorationPlugin : public QObject {
public:
    static const QMetaObject staticMetaObject;
    const QMetaObject* metaObject() const override;
    void* qt_metacast(const char* name) override;
    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;

    explicit QWaylandDecorationPlugin(QObject* parent = nullptr);
    ~QWaylandDecorationPlugin() override;

    virtual QWaylandAbstractDecoration* create(const QString& key, const QStringList& parameters) = 0;
};

} // namespace QtWaylandClient

#define MORVANE_WAYLAND_DECORATION_IID "org.qt-project.Qt.WaylandClient.QWaylandDecorationFactoryInterface.5.4"
