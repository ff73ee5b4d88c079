// The fixture's checks, the same on every backend.
#include "WindowFixture.h"

#include "cipher/RunBeside.h"
#include "cipher/RunMessages.h"

#include <filesystem>
#include <ostream>

namespace test {

// Gives each test a new form, drives its commands by clicks, and compares the display and the
// seven lockable controls with what a run should leave. The helpers queue the expected boxes on
// answerer before they click, since the checks right after Click count on each box having been
// answered by then. SetUp empties the command line before it builds the form, so arguments from an
// earlier test can't reach it.
void WindowTest::SetUp()
{
    SetCommandLine({});
    form = std::make_unique<TForm1>(forms::Application);
    form->DoCreate();
    form->Show();
}

void WindowTest::TearDown()
{
    form.reset();
}

std::array<forms::TControl*, 7> WindowTest::LockedControls() const
{
    return {form->Button1, form->Button4, form->Button2, form->Button3, form->Button6, form->Button5, form->Edit3};
}

std::string WindowTest::LockState() const
{
    int enabled = 0;
    std::string odd;
    for (forms::TControl* c : LockedControls()) {
        enabled += c->Enabled ? 1 : 0;
    }
    if (enabled == 7)
        return "all enabled";
    if (enabled == 0)
        return "all disabled";
    // A mixed state names all seven controls with on or off, in locking order, so a failed
    // comparison shows the whole picture.
    for (forms::TControl* c : LockedControls())
        odd += c->Name + (c->Enabled ? "=on " : "=off ");
    return odd;
}

Progress WindowTest::ReadDisplay() const
{
    return {form->Label1->Caption, form->Label2->Caption, form->ProgressBar1->Min, form->ProgressBar1->Max,
            form->ProgressBar1->Position};
}

void WindowTest::Confirm(Press press)
{
    answerer.Expect("Tesmody", "Proceed?", press);
    if (press == Press::No)
        answerer.Expect("Morvane", "Aborted", Press::Ok);
}

void WindowTest::RunToCompletion(forms::TButton* command, std::int64_t size)
{
    const std::string total = std::to_string(size);
    Confirm(Press::Yes);
    // The check runs while the box is up, because the display is reset and the controls are
    // unlocked once it is answered.
    answerer.Expect("Morvane", Completed, Press::Ok, [&](NativeBox) {
        EXPECT_EQ(ReadDisplay(), (Progress{total, total, 0, size, size}));
        EXPECT_EQ(LockState(), "all disabled");
    });
    command->Click();
    EXPECT_TRUE(answerer.AllAnswered());
    // Max keeps the finished run's size: after 65537 bytes the bar reads 0..65537 at 0.
    EXPECT_EQ(ReadDisplay(), (Progress{"0", "0", 0, size, 0}));
    EXPECT_EQ(LockState(), "all enabled");
}

void WindowTest::RunToRefusal(forms::TButton* command, const std::string& message)
{
    const Progress before = ReadDisplay();
    Confirm(Press::Yes);
    answerer.Expect("Morvane", message, Press::Ok);
    command->Click();
    EXPECT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(ReadDisplay(), before);
    EXPECT_EQ(LockState(), "all enabled");
}

WindowTest::WalkOnTheWindowsThread::WalkOnTheWindowsThread()
{
    cipher::WalkBeside(false);
}

WindowTest::WalkOnTheWindowsThread::~WalkOnTheWindowsThread()
{
    cipher::WalkBeside(true);
}

WindowTest::Cutter WindowTest::CutDuringRun(const std::string& path, std::int64_t total)
{
    cutAt = -1;
    // The lambda holds path and total by value because it outlives this call. Captions of 0 and
    // total are passed over, so the cut falls mid-run: with 65536 done, the file is left 65636
    // bytes long. The failure box can be queued only here, as its text needs done.
    return Cutter(std::make_unique<Ticker>([this, path, total] {
        const std::int64_t done = std::stoll(std::string(form->Label1->Caption));
        if (done == 0 || done == total)
            return false;
        cutAt = done;
        std::filesystem::resize_file(path, done + 100);
        answerer.Expect("Morvane", cipher::FailedAtText(done, total), Press::Ok);
        return true;
    }));
}

bool ProcessMessagesUntil(const std::function<bool()>& condition, std::chrono::steady_clock::duration deadline)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        forms::Application->ProcessMessages();
    }
    return true;
}

void PrintTo(const Progress& d, std::ostream* os)
{
    *os << "{done \"" << d.done << "\", total \"" << d.total << "\", bar " << d.min << ".." << d.max << " at "
        << d.position << "}";
}

int RunWindowTests(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    SetCommandLine({});
    forms::Application->Initialize();
    forms::Application->Title = "Morvane";
    return RUN_ALL_TESTS();
}

} // namespace test
