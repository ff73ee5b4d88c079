#include "forms/qt/QtPathPanel.h"

#include "forms/PathElision.h"
#include "forms/qt/QtNative.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace forms::qt {

PathPanel::PathPanel(QWidget* parent)
    : QLabel(parent)
{
}

void PathPanel::SetPath(const QString& path)
{
    path_ = path;
    Describe(this, path);
    Fit();
}

void PathPanel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Fit();
}

void PathPanel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        Fit();
}

void PathPanel::Fit()
{
    // The label's own text area: inside the frame, less its margin and the
    // indent it keeps on the aligned side.
    const int width = contentsRect().width() - 2 * margin() - std::max(indent(), 0);
    const QFontMetrics metrics = fontMetrics();
    const std::u16string shown =
        ElidePath(path_.toStdU16String(), width, [&](std::u16string_view text) {
            return metrics.horizontalAdvance(
                QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
        });
    setText(QString::fromStdU16String(shown));
    // The whole path on hover when part of it is hidden. A path may hold '<'
    // and '&', which a tooltip would take for markup.
    setToolTip(text() == path_ ? QString() : QStringLiteral("<qt>%1</qt>").arg(path_.toHtmlEscaped()));
}

} // namespace forms::qt
