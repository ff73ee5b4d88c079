// Answers the program's modal boxes and dialogs the way a user would: it
// watches for the next modal box, checks its caption and text against what
// the test expects next, and presses the button the test names.
// A box nobody expected fails the test and is dismissed, so no test hangs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#ifdef _WIN32
struct HWND__;
#else
class QWidget;
class QFileDialog;
#endif

namespace test {

#ifdef _WIN32
using NativeBox = HWND__*;
#else
using NativeBox = QWidget*;
#endif

// Escape: the Esc key, for boxes that Esc answers.
enum class Press { Ok, Yes, No, Escape };

class ModalAnswerer {
public:
    ModalAnswerer();
    ~ModalAnswerer();
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    // The next box must carry this caption and text; whileUp runs before the
    // button is pressed, with the box still on screen.
    void Expect(const std::string& caption, const std::string& text, Press press,
                std::function<void(NativeBox box)> whileUp = {});
#ifndef _WIN32
    // The next modal widget must be the file-open dialog: choose a file, or
    // cancel it when `choose` is empty.
    void ExpectFileDialog(std::optional<std::string> choose, std::function<void(QFileDialog*)> whileUp = {});
#endif

    // Every expected box has come and gone.
    bool AllAnswered() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Calls `tick` again and again while the program lets messages through, until
// it returns true or the ticker goes away.
class Ticker {
public:
    explicit Ticker(std::function<bool()> tick);
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace test
