#include "forms/Application.h"

#include "forms/FramePacer.h"
#include "forms/qt/QtNative.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>
#include <QTimer>

#include <map>
#include <utility>
#include <vector>

namespace forms {

namespace {

// How wide a window must be for a window manager to show its whole caption.
// Window managers draw captions bold more often than not, in about the
// desktop's title font; beside the caption sit the window menu's icon and up
// to three buttons (minimise, maximise, close), each about one and a half
// lines square, and the frame's edges and padding, about two lines.
int WidthForCaption(const QString& caption)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    constexpr int TitleBarBoxes = 4;
    return metrics.horizontalAdvance(caption) + TitleBarBoxes * metrics.height() * 3 / 2 + 2 * metrics.height();
}

// A box the way the system's own behaves: without a Cancel button (Yes/No),
// neither Esc nor the close box can dismiss it; and it is wide enough for its
// caption, where Qt would size it by its text and buttons alone and leave a
// box like "Aborted" too narrow for the window manager to write "Morvane".
//
// It belongs to the main window: X11 window managers and Wayland compositors
// then keep it above that window and place it as that window's dialog, where
// a box of its own could vanish behind the window it blocks.
class SystemBox : public QMessageBox {
public:
    SystemBox()
        : QMessageBox(qt::MainWindow())
    {
    }

    bool dismissable = true;

protected:
    // Qt would centre a box on the active window; the system's boxes stand
    // in the middle of the screen.
    void showEvent(QShowEvent* event) override
    {
        // QMessageBox fixes its size from its layout's minimum whenever it
        // lays itself out, so the caption's width goes into the layout, as a
        // row of its own under everything else. The layout is final by now.
        if (auto* grid = qobject_cast<QGridLayout*>(layout()); grid != nullptr && !widthForCaptionSet_) {
            const QMargins margins = grid->contentsMargins();
            const int inside = WidthForCaption(windowTitle()) - margins.left() - margins.right();
            grid->addItem(new QSpacerItem(inside, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                          grid->columnCount());
            widthForCaptionSet_ = true;
        }
        QMessageBox::showEvent(event);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!dismissable && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        if (!dismissable) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    bool widthForCaptionSet_ = false;
};

QMessageBox::Icon IconOf(unsigned flags)
{
    switch (flags & 0xF0) {
    case 0x10: return QMessageBox::Critical;
    case 0x20: return QMessageBox::Question;
    case 0x30: return QMessageBox::Warning;
    case 0x40: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

struct BoxButton {
    QMessageBox::StandardButton button;
    int id;
};

std::vector<BoxButton> ButtonsOf(unsigned flags)
{
    switch (flags & 0xF) {
    case MB_OK: return {{QMessageBox::Ok, IDOK}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    default: return {};
    }
}

} // namespace

int TApplication::MessageBox(const char* text, const char* caption, unsigned flags)
{
    const std::vector<BoxButton> buttons = ButtonsOf(flags);
    // A closing application takes its boxes down at once; a button set we
    // cannot offer is a box that could not be shown.
    if (terminated_ || buttons.empty() || QCoreApplication::instance() == nullptr) {
        boxShown_ = nullptr;
        return 0;
    }

    // The user reads the box with the window beside it, whose counters and
    // bar may still hold a frame's changes back.
    TFramePacer::ShowAllPending();
    SystemBox box;
    box.setWindowTitle(qt::FromBytes(caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(qt::FromBytes(text));
    box.setIcon(IconOf(flags));
    std::map<QAbstractButton*, int> ids;
    for (const BoxButton& choice : buttons)
        ids[box.addButton(choice.button)] = choice.id;
    const std::size_t defaultIndex = (flags >> 8) & 0xF;
    box.setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0].button);
    box.dismissable = buttons.size() == 1;
    // A timer due at once fires in the box's own loop, which starts once
    // the box is shown.
    if (std::function<void()> shown = std::exchange(boxShown_, nullptr))
        QTimer::singleShot(0, &box, std::move(shown));
    box.exec();
    const auto answered = ids.find(box.clickedButton());
    return answered == ids.end() ? 0 : answered->second;
}

void TApplication::ShowException(const Exception* e)
{
    if (terminated_ || QCoreApplication::instance() == nullptr)
        return;
    TFramePacer::ShowAllPending();
    SystemBox box;
    box.setWindowTitle(qt::FromBytes(title_));
    box.setTextFormat(Qt::PlainText);
    box.setText(qt::FromBytes(ExceptionDisplayText(e->Message)));
    box.setIcon(QMessageBox::Critical);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

} // namespace forms
