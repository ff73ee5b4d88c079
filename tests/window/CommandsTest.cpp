// What the buttons check and ask before a run.
#include "WindowFixture.h"

#include "cipher/RunMessages.h"

using namespace test;

namespace {

// Both limits are inclusive and count bytes: 8 and 256 pass, 7 and 257 are refused.
const char* TooShort = "Password has to be at least 8 characters long";
const char* TooLong = "Password can be 256 characters maximum";

// One password and what the command is to make of it; the name also becomes part of the test's
// name, so it keeps to letters, digits and underscores and must be unique.
struct PasswordCase {
    const char* name;
    std::string password;
    const char* refusal; // nullptr: accepted, the confirmation comes up
};

// Repeats a whole sequence, which std::string's own count and character constructor cannot do for
// a character of several bytes. An n of 0 or less gives an empty string.
std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int k = 0; k < n; ++k)
        out += s;
    return out;
}

// Shows the case by name in GoogleTest's output, in place of the password's bytes.
void PrintTo(const PasswordCase& c, std::ostream* os)
{
    *os << c.name;
}

class PasswordTest : public WindowTest, public ::testing::WithParamInterface<PasswordCase> {};

} // namespace

TEST_P(PasswordTest, LengthIsCheckedInBytesBeforeTheConfirmation)
{
    const PasswordCase& c = GetParam();
    const std::string path = dir("target.bin");
    WriteFile(path, Pattern(1000));
    form->TargetPath = path;
    form->Edit3->Text = c.password;
    if (c.refusal != nullptr) {
        // Only the refusal is expected, so a confirmation coming up after it would be a box too
        // many.
        answerer.Expect("Morvane", c.refusal, Press::Ok);
    } else {
        // Answered with No, an accepted password starts no run either, and the checks after the
        // click hold for both branches.
        Confirm(Press::No);
    }
    form->Button6->Click();
    EXPECT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(ReadFile(path), Pattern(1000));
    EXPECT_EQ(LockState(), "all enabled");
}

// The cases stand on either side of each limit. The last one has only 129 characters but 2 * 129 =
// 258 bytes, so a count of characters would let it through.
INSTANTIATE_TEST_SUITE_P(Passwords, PasswordTest,
                         ::testing::Values(PasswordCase{"empty", "", TooShort},
                                           PasswordCase{"seven", "1234567", TooShort},
                                           PasswordCase{"eight", "12345678", nullptr},
                                           PasswordCase{"eight_blanks", "        ", nullptr},
                                           PasswordCase{"max", std::string(256, 'k'), nullptr},
                                           PasswordCase{"one_over", std::string(257, 'k'), TooLong},
                                           // Seven characters, eight bytes in UTF-8: long enough.
                                           PasswordCase{"seven_chars_eight_bytes", "caf\303\251abc", nullptr},
                                           // 256 characters but 257 bytes: too long.
                                           PasswordCase{"bytes_not_chars", "\xc3\xa9" + std::string(255, 'k'), TooLong},
                                           PasswordCase{"many_multibyte", Repeat("\xc3\xa9", 129), TooLong}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, NoAbortsWithoutTouchingAnything)
{
    const std::string target = dir("target.bin");
    const std::string key = dir("key.bin");
    WriteFile(target, Pattern(3000));
    WriteFile(key, Pattern(3000, 9));
    form->TargetPath = target;
    form->KeyPath = key;
    form->Edit3->Text = "password";
    form->Edit3->Text = ""; // Invert, Cycle and XOR must not ask for one
    for (forms::TButton* button : {form->Button2, form->Button5, form->Button3}) {
        SCOPED_TRACE(button->Name);
        // Taken anew for each button, so the comparison shows that this command's refusal left the
        // progress display as it was.
        const Progress before = ReadDisplay();
        Confirm(Press::No);
        button->Click();
        EXPECT_TRUE(answerer.AllAnswered());
        EXPECT_EQ(ReadDisplay(), before);
        EXPECT_EQ(LockState(), "all enabled");
    }
    // Exactly 8 bytes, the shortest password allowed: with the box still empty Button6 would
    // report the length and never reach the confirmation.
    form->Edit3->Text = "password";
    Confirm(Press::No);
    form->Button6->Click();
    EXPECT_TRUE(answerer.AllAnswered());
    // One comparison at the end covers all four commands, since none of them may have written to
    // the target.
    EXPECT_EQ(ReadFile(target), Pattern(3000));
}

TEST_F(WindowTest, CommandsOnAnEmptyPathStillAskThenReport)
{
    // Needed for Button6 alone, whose length check would otherwise come before the question. The
    // target path is left as the fixture made it.
    form->Edit3->Text = "password";
    struct Row {
        forms::TButton* button;
        const char* message;
    };
    // Button3 works with a key file as well, and its message says that the target is the one that
    // failed.
    for (const Row& row :
         {Row{form->Button2, cipher::MsgCannotLoad}, Row{form->Button5, cipher::MsgCannotLoad},
          Row{form->Button6, cipher::MsgCannotLoad}, Row{form->Button3, cipher::MsgCannotLoadTarget}}) {
        SCOPED_TRACE(row.button->Name);
        Confirm(Press::Yes);
        // Checked while the box is up: the controls are still locked when the failure is reported
        // and come back only after it is answered. The confirmation is queued first because it
        // appears first.
        answerer.Expect("Morvane", row.message, Press::Ok, [&](NativeBox) { EXPECT_EQ(LockState(), "all disabled"); });
        row.button->Click();
        EXPECT_TRUE(answerer.AllAnswered());
        EXPECT_EQ(LockState(), "all enabled");
    }
}

// Whatever a run lets escape, the seven controls come back: a window left
// locked would have to be killed, and the next run would never start.
TEST_F(WindowTest, AnExceptionOutOfARunIsShownAndTheControlsComeBack)
{
    const std::string path = dir("target.bin");
    const std::string key = dir("key.bin");
    WriteFile(path, Pattern(1000));
    WriteFile(key, Pattern(1000, 2));
    form->TargetPath = path;
    form->KeyPath = key;
    // Long enough for Button6 to get past its check and into the run; the other commands do not
    // need it.
    form->Edit3->Text = "a long enough password";

    // All four share one window, so each round also relies on the controls having come back after
    // the round before.
    for (forms::TButton* command : {form->Button2, form->Button5, form->Button6, form->Button3}) {
        SCOPED_TRACE(std::string(command->Caption));
        // A range entirely below 0: the run's first step, Min = 0, is then
        // refused by the bar with an exception.
        form->ProgressBar1->Min = -10;
        // Min went down first, so Max at -5 does not fall below it. With this range 0 lies above
        // Max, which is why the run's Min = 0 is refused.
        form->ProgressBar1->Max = -5;
        Confirm(Press::Yes);
        answerer.Expect("Morvane", "Property value out of range.", Press::Ok);
        command->Click();
        EXPECT_TRUE(answerer.AllAnswered());
        EXPECT_EQ(LockState(), "all enabled");
        // Checked in every round, so that the trace names the command that wrote to the file.
        EXPECT_EQ(ReadFile(path), Pattern(1000)) << "the run went on after the exception";
    }
}
