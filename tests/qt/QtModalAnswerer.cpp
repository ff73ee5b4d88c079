/*
 * Answers modal boxes and file dialogs from a timer, which keeps firing inside the event loop that
 * a modal widget runs while the code under test waits for it. A test queues its answers in the
 * order the widgets will come; each new widget takes the oldest one, is checked against it, runs
 * the test's callback and is then closed. A widget that does not fit fails the test but is closed
 * too, so that the run goes on. Ticker uses the same means to call a test's function between
 * events.
 */
#include "ModalAnswerer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <deque>

namespace test {

struct ModalAnswerer::Impl {
    struct Expected {
        bool fileDialog;
        std::string caption;
        std::string text;
        Press press;
        std::function<void(QWidget*)> whileUp;
        // For a file dialog only: the path to accept, or nullopt to cancel.
        std::optional<std::string> choose;
        std::function<void(QFileDialog*)> whileDialogUp;
    };

    void Poll();
    void Dismiss(QWidget* widget);

    QTimer timer;
    // Keeps one widget from using up two answers. QPointer turns null when the widget is
    // destroyed, so a later box at the same address still counts as new.
    QPointer<QWidget> last;
    std::deque<Expected> expected;
};

ModalAnswerer::ModalAnswerer()
    : impl_(std::make_unique<Impl>())
{
    QObject::connect(&impl_->timer, &QTimer::timeout, [impl = impl_.get()] { impl->Poll(); });
    impl_->timer.start(5);
}

// An answer left in the queue fails the test, even one that never calls AllAnswered.
ModalAnswerer::~ModalAnswerer()
{
    impl_->timer.stop();
    EXPECT_TRUE(impl_->expected.empty()) << impl_->expected.size() << " expected box(es) never came, the first: \""
                                         << (impl_->expected.empty() ? "" : impl_->expected.front().text) << "\"";
}

void ModalAnswerer::Expect(const std::string& caption, const std::string& text, Press press,
                           std::function<void(QWidget*)> whileUp)
{
    impl_->expected.push_back({false, caption, text, press, std::move(whileUp), std::nullopt, {}});
}

void ModalAnswerer::ExpectFileDialog(std::optional<std::string> choose, std::function<void(QFileDialog*)> whileUp)
{
    impl_->expected.push_back({true, "", "", Press::Ok, {}, std::move(choose), std::move(whileUp)});
}

bool ModalAnswerer::AllAnswered() const
{
    return impl_->expected.empty();
}

void ModalAnswerer::Impl::Poll()
{
    QWidget* widget = QApplication::activeModalWidget();
    if (widget == nullptr || !widget->isVisible() || widget == last)
        return;
    last = widget;

    if (expected.empty()) {
        ADD_FAILURE() << "unexpected modal widget \"" << widget->windowTitle().toStdString() << "\"";
        Dismiss(widget);
        return;
    }
    // Copied, because pop_front destroys the entry; popped before the callback runs, so
    // AllAnswered called there no longer counts this one.
    const Expected next = expected.front();
    expected.pop_front();

    if (next.fileDialog) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog == nullptr) {
            ADD_FAILURE() << "expected the file dialog, got \"" << widget->windowTitle().toStdString() << "\"";
            Dismiss(widget);
            return;
        }
        if (next.whileDialogUp)
            next.whileDialogUp(dialog);
        if (next.choose) {
            dialog->selectFile(QString::fromStdString(*next.choose));
            // QFileDialog makes accept() protected; through QDialog it is public, and being
            // virtual it still runs the file dialog's own version.
            static_cast<QDialog*>(dialog)->accept();
        } else {
            dialog->reject();
        }
        return;
    }

    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box == nullptr) {
        ADD_FAILURE() << "expected a message box with \"" << next.text << "\"";
        Dismiss(widget);
        return;
    }
    EXPECT_EQ(box->windowTitle().toStdString(), next.caption);
    EXPECT_EQ(box->text().toStdString(), next.text);
    if (next.whileUp)
        next.whileUp(box);
    // Sent as a key, not a click, so that the box's own handling of Esc is what gets tested.
    if (next.press == Press::Escape) {
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_FALSE(box->isVisible()) << "Esc did not answer \"" << next.text << "\"";
        return;
    }
    const QMessageBox::StandardButton which = next.press == Press::Yes  ? QMessageBox::Yes
                                              : next.press == Press::No ? QMessageBox::No
                                                                        : QMessageBox::Ok;
    // button() gives null when the box lacks that button; the box must still be closed, or its
    // event loop would keep the test waiting.
    if (QAbstractButton* button = box->button(which)) {
        button->click();
    } else {
        ADD_FAILURE() << "box \"" << next.text << "\" has no such button";
        Dismiss(widget);
    }
}

void ModalAnswerer::Impl::Dismiss(QWidget* widget)
{
    // Tried before QDialog, since a message box is a QDialog as well.
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        // No is the safe answer to a question; anything else has one button.
        QAbstractButton* button = box->button(QMessageBox::No);
        if (button == nullptr && !box->buttons().isEmpty())
            button = box->buttons().front();
        if (button != nullptr)
            button->click();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(widget))
        dialog->reject();
}

struct Ticker::Impl {
    QTimer timer;
};

Ticker::Ticker(std::function<bool()> tick)
    : impl_(std::make_unique<Impl>())
{
    // Interval 0: once for every pass the program makes through its events.
    QObject::connect(&impl_->timer, &QTimer::timeout, [timer = &impl_->timer, tick = std::move(tick)] {
        // True from tick means it is done and ends the calls; until then it runs again on the next
        // pass.
        if (tick())
            timer->stop();
    });
    impl_->timer.start(0);
}

Ticker::~Ticker() = default;

} // namespace test
