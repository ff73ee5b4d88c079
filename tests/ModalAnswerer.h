// Answers the program's modal boxes and dialogs the way a user would: it
// waits for the active modal widget, checks its caption and text against
// what the test expects next, and presses the button the test names.
// A box nobody expected fails the test and is dismissed, so no test hangs.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>
#include <string>

class QFileDialog;

namespace test {

// Escape: the Esc key, for boxes that Esc answers.
enum class Press { Ok, Yes, No, Escape };

class ModalAnswerer : public QObject {
public:
    ModalAnswerer();
    ~ModalAnswerer() override;

    // The next box must carry this caption and text; whileUp runs before the
    // button is pressed, with the box still on screen.
    void Expect(const std::string& caption, const std::string& text, Press press,
                std::function<void(QWidget* box)> whileUp = {});
    // The next modal widget must be the file-open dialog: choose a file, or
    // cancel it when `choose` is empty.
    void ExpectFileDialog(std::optional<std::string> choose, std::function<void(QFileDialog*)> whileUp = {});

    // Every expected box has come and gone.
    bool AllAnswered() const { return expected_.empty(); }

private:
    struct Expected {
        bool fileDialog;
        std::string caption;
        std::string text;
        Press press;
        std::function<void(QWidget*)> whileUp;
        std::optional<std::string> choose;
        std::function<void(QFileDialog*)> whileDialogUp;
    };

    void Poll();
    void Dismiss(QWidget* widget);

    QTimer timer_;
    QPointer<QWidget> last_;
    std::deque<Expected> expected_;
};

} // namespace test
