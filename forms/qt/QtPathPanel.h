// The Qt widget behind a panel: a raised frame that shows a path whole when
// it fits and shortened in its folders when it does not, with the whole
// path in its tooltip then, and for screen readers always.
#pragma once

#include <QLabel>
#include <QString>

namespace forms::qt {

class PathPanel : public QLabel {
public:
    explicit PathPanel(QWidget* parent);

    void SetPath(const QString& path);
    const QString& Path() const { return path_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Draws path_ again in the width and font the panel has now.
    void Fit();

    QString path_;
};

} // namespace forms::qt
