// A fresh main window per test, shown on the backend's screen, with a
// scratch folder and a box answerer.
#pragma once

#include "ModalAnswerer.h"
#include "TestFiles.h"
#include "Unit1/Unit1.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test {

// What ParamStr answers from for the next window, program name first.
void SetCommandLine(std::vector<std::string> arguments);

// What the native bar was given: its range and position.
struct NativeRange {
    int min, max, value;
};
NativeRange NativeRangeOf(const forms::TProgressBar& bar);
// What the native label shows.
std::string NativeTextOf(const forms::TLabel& label);
// What a panel draws in the width it has, and its tooltip, both as UTF-8.
std::string ShownTextOf(const forms::TPanel& panel);
std::string TooltipOf(const forms::TPanel& panel);

// Counts the new values a native label and bar take, from construction on.
// Each backend watches its own controls and reports here.
class NativeChanges {
public:
    NativeChanges(const forms::TLabel& label, const forms::TProgressBar& bar);
    ~NativeChanges();
    NativeChanges(const NativeChanges&) = delete;
    NativeChanges& operator=(const NativeChanges&) = delete;

    int Label() const { return labelChanges_; }
    int Bar() const { return barChanges_; }
    // The label's count and the bar's position, read together between two
    // passes of the message loop as the screen shows them: how often, and
    // the first reading in which they told different counts ("" if none).
    int Samples() const { return samples_; }
    std::string FirstDisagreement() const { return firstDisagreement_; }

    // What a backend's watch reports.
    void LabelChanged() { ++labelChanges_; }
    void BarChanged() { ++barChanges_; }
    void Sampled(const std::string& label, const std::string& position)
    {
        ++samples_;
        if (label != position && firstDisagreement_.empty())
            firstDisagreement_ = "the label said " + label + " while the bar stood at " + position;
    }

    struct Impl;

private:
    int labelChanges_ = 0;
    int barChanges_ = 0;
    int samples_ = 0;
    std::string firstDisagreement_;
    std::unique_ptr<Impl> impl_;
};

// The window tests' main, after the backend has set up what it needs and
// before it tears that down: the tests with an empty command line and the
// application initialised as the program's own.
int RunWindowTests(int argc, char** argv);

inline constexpr const char* Completed = "Cipher completed";

// How long a test waits for the window system to make a window active, in
// the milliseconds the toolkits count in: far more than it takes even on a
// busy machine, so that only a window that never becomes active fails.
inline constexpr int ActivationDeadlineMs = 30000;

// Lets the program's messages through until `condition` holds, and tells
// whether it did before the deadline. The deadline is for a machine that
// other work keeps busy: a timer due in one frame may come many frames late.
bool ProcessMessagesUntil(const std::function<bool()>& condition,
                          std::chrono::steady_clock::duration deadline = std::chrono::seconds(30));

// The progress display: both labels and the bar.
struct Progress {
    std::string done, total;
    std::int64_t min, max, position;
    bool operator==(const Progress&) const = default;
};
void PrintTo(const Progress& d, std::ostream* os);

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The controls a run locks, in the order it locks them.
    std::array<forms::TControl*, 7> LockedControls() const;
    // "all enabled", "all disabled" or a list of the odd ones out.
    std::string LockState() const;

    Progress ReadDisplay() const;

    // Expects the confirmation and answers it.
    void Confirm(Press press);
    // Presses the command, answers Yes, and checks that "Cipher completed"
    // comes with the display at the end of a file of `size` bytes and the
    // controls still locked, and that the display is reset and the controls
    // unlocked after it.
    void RunToCompletion(forms::TButton* command, std::int64_t size);
    // Presses the command, answers Yes, and checks that the run refuses with
    // `message` and leaves the display and the controls as they were.
    void RunToRefusal(forms::TButton* command, const std::string& message);
    // While one lives, runs walk the file on the window's own thread, as
    // they did before they had one of their own: the window hears every
    // chunk however fast the disk, and the file is where the display says,
    // so a test can step in at a chunk of its choosing.
    struct WalkOnTheWindowsThread {
        WalkOnTheWindowsThread();
        ~WalkOnTheWindowsThread();
        WalkOnTheWindowsThread(const WalkOnTheWindowsThread&) = delete;
        WalkOnTheWindowsThread& operator=(const WalkOnTheWindowsThread&) = delete;
    };
    // Another program cuts `path` to 100 bytes past what the run has done, at
    // the first moment the run lets the test in; the run's failure message
    // for that chunk of a `total`-byte target is expected. cutAt tells where,
    // -1 until then. Runs walk on the window's thread while the cutter lives.
    struct Cutter {
        explicit Cutter(std::unique_ptr<Ticker> ticker)
            : ticker(std::move(ticker))
        {
        }
        WalkOnTheWindowsThread walk;
        std::unique_ptr<Ticker> ticker;
    };
    Cutter CutDuringRun(const std::string& path, std::int64_t total);
    std::int64_t cutAt = -1;

    std::unique_ptr<TForm1> form;
    TempDir dir;
    ModalAnswerer answerer;
};

} // namespace test
