#include "ModalAnswerer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>

namespace test {

ModalAnswerer::ModalAnswerer()
{
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(5);
}

ModalAnswerer::~ModalAnswerer()
{
    timer_.stop();
    EXPECT_TRUE(expected_.empty()) << expected_.size() << " expected box(es) never came, the first: \""
                                   << (expected_.empty() ? "" : expected_.front().text) << "\"";
}

void ModalAnswerer::Expect(const std::string& caption, const std::string& text, Press press,
                           std::function<void(QWidget*)> whileUp)
{
    expected_.push_back({false, caption, text, press, std::move(whileUp), std::nullopt, {}});
}

void ModalAnswerer::ExpectFileDialog(std::optional<std::string> choose, std::function<void(QFileDialog*)> whileUp)
{
    expected_.push_back({true, "", "", Press::Ok, {}, std::move(choose), std::move(whileUp)});
}

void ModalAnswerer::Poll()
{
    QWidget* widget = QApplication::activeModalWidget();
    if (widget == nullptr || !widget->isVisible() || widget == last_)
        return;
    last_ = widget;

    if (expected_.empty()) {
        ADD_FAILURE() << "unexpected modal widget \"" << widget->windowTitle().toStdString() << "\"";
        Dismiss(widget);
        return;
    }
    const Expected next = expected_.front();
    expected_.pop_front();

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
    if (next.press == Press::Escape) {
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_FALSE(box->isVisible()) << "Esc did not answer \"" << next.text << "\"";
        return;
    }
    const QMessageBox::StandardButton which = next.press == Press::Yes  ? QMessageBox::Yes
                                              : next.press == Press::No ? QMessageBox::No
                                                                        : QMessageBox::Ok;
    if (QAbstractButton* button = box->button(which)) {
        button->click();
    } else {
        ADD_FAILURE() << "box \"" << next.text << "\" has no such button";
        Dismiss(widget);
    }
}

void ModalAnswerer::Dismiss(QWidget* widget)
{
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

} // namespace test
