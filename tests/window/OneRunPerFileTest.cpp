// Two runs on one file at once would mix their work beyond repair. A file
// another run holds, as its target or as its key file, is refused before
// "Proceed?" and left as it is.
#include "WindowFixture.h"

#include "cipher/InPlaceRun.h"
#include "cipher/RunMessages.h"
#include "cipher/XorRun.h"

using namespace test;

namespace {

class OneRunPerFileTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        WriteFile(target, original);
        WriteFile(key, keyBytes);
        form->TargetPath = target;
        form->KeyPath = key;
        form->Edit3->Text = "a password";
    }

    std::string target = dir("target.bin");
    std::string key = dir("key.bin");
    Bytes original = Pattern(300000, 3);
    Bytes keyBytes = Pattern(300000, 4);
};

} // namespace

TEST_F(OneRunPerFileTest, AFileAnotherRunHoldsIsRefusedUnchanged)
{
    struct Row {
        const char* what;
        // The run that holds a file meanwhile, as another window or
        // morvane-cli would.
        bool heldAsKey;
        std::string held;
        forms::TButton* TForm1::*button;
        const char* message;
    };
    const Row rows[] = {
        {"Invert on a target another run rewrites", false, target, &TForm1::Button2, cipher::MsgBusy},
        {"Cycle on it", false, target, &TForm1::Button5, cipher::MsgBusy},
        {"RC4 on it", false, target, &TForm1::Button6, cipher::MsgBusy},
        {"XOR on it", false, target, &TForm1::Button3, cipher::MsgBusy},
        {"XOR with a key file another run rewrites", false, key, &TForm1::Button3, cipher::MsgKeyBusy},
        {"Invert on a target another XOR reads as its key", true, target, &TForm1::Button2, cipher::MsgBusy},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string other = dir("other.bin");
        WriteFile(other, Pattern(300000, 5));
        std::unique_ptr<cipher::InPlaceRun> inPlace;
        std::unique_ptr<cipher::XorRun> xorRun;
        if (row.heldAsKey) {
            xorRun = std::make_unique<cipher::XorRun>(other, row.held);
            ASSERT_EQ(xorRun->Refusal(), nullptr);
        } else {
            inPlace = std::make_unique<cipher::InPlaceRun>(row.held);
            ASSERT_TRUE(inPlace->IsOpen());
        }
        answerer.Expect("Morvane", row.message, Press::Ok);
        (form.get()->*row.button)->Click();
        EXPECT_TRUE(answerer.AllAnswered()) << "refused only after \"Proceed?\", or not at all";
        EXPECT_EQ(ReadFile(target), original);
        EXPECT_EQ(ReadFile(key), keyBytes);
        EXPECT_EQ(LockState(), "all enabled");
    }
    // Once the other run lets the file go, the window's run goes as ever.
    RunToCompletion(form->Button2, static_cast<std::int64_t>(original.size()));
    EXPECT_EQ(ReadFile(target), RefInvert(original));
}
