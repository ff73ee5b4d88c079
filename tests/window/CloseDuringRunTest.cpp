// Closing the window ends the program, but never in the middle of a file.
// These tests leave the application terminated, so they have a process of
// their own.
#include "WindowFixture.h"

using namespace test;

TEST_F(WindowTest, ClosingDuringARunFinishesTheFileAndSkipsTheClosingMessage)
{
    const std::string path = dir("target.bin");
    const Bytes original = Pattern(64 * 65536 + 9);
    WriteFile(path, original);
    form->TargetPath = path;

    // Closed at the first moment the run lets messages through.
    bool closed = false;
    Ticker closer([&] {
        if (std::string(form->Label1->Caption) == "0")
            return false;
        form->Close();
        closed = true;
        return true;
    });

    Confirm(Press::Yes);
    // No "Cipher completed" is expected: the answerer fails on any box.
    form->Button2->Click();
    ASSERT_TRUE(closed) << "the run never let messages through";
    EXPECT_TRUE(answerer.AllAnswered());
    EXPECT_TRUE(forms::Application->Terminated());
    EXPECT_EQ(ReadFile(path), RefInvert(original));
    EXPECT_EQ(ReadDisplay(), (Progress{"0", "0", 0, std::int64_t(original.size()), 0}));
    EXPECT_EQ(LockState(), "all enabled");
}

TEST_F(WindowTest, ACommandWhoseConfirmationCannotBeShownDoesNotRun)
{
    const std::string path = dir("target.bin");
    WriteFile(path, Pattern(1000));
    form->TargetPath = path;
    form->Close(); // from now on no box can come up
    ASSERT_TRUE(forms::Application->Terminated());
    form->Button2->Click();
    form->Button5->Click();
    form->Button3->Click();
    EXPECT_EQ(ReadFile(path), Pattern(1000));
    EXPECT_EQ(LockState(), "all enabled");
}
