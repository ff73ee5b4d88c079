// The window opens its files only once "Proceed?" is answered. Whatever the
// paths lead to by then must be what was loaded: a file put in the loaded
// one's place (by someone else, in a folder both may write, or by an editor
// that saves anew) is refused, and neither file changes.
#include "WindowFixture.h"

#include "cipher/RunMessages.h"

#include <filesystem>

using namespace test;

namespace {

class ChosenFileTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        WriteFile(target, original);
        WriteFile(key, keyBytes);
        WriteFile(other, otherBytes);
    }

    // The user's own file elsewhere, which the path is made to lead to.
    std::string other = dir("other.bin");
    std::string target = dir("target.bin");
    std::string key = dir("key.bin");
    Bytes original = Pattern(200000, 11);
    Bytes keyBytes = Pattern(200000, 12);
    Bytes otherBytes = Pattern(200000, 13);
};

} // namespace

TEST_F(ChosenFileTest, APathThatNowLeadsToAnotherFileIsRefused)
{
    form->FormDropFiles(nullptr, {target});
    // Renamed over the loaded file: the same path, another file.
    std::filesystem::copy_file(other, dir("swap.bin"));
    std::filesystem::rename(dir("swap.bin"), target);
    for (forms::TButton* button : {form->Button2, form->Button5}) {
        answerer.Expect("Morvane", cipher::MsgNotTheChosenFile, Press::Ok);
        button->Click();
        EXPECT_TRUE(answerer.AllAnswered());
    }
    EXPECT_EQ(ReadFile(target), otherBytes);
    EXPECT_EQ(ReadFile(other), otherBytes);

    // Loaded again, it is the file chosen, and runs.
    form->FormDropFiles(nullptr, {target});
    RunToCompletion(form->Button2, static_cast<std::int64_t>(otherBytes.size()));
    EXPECT_EQ(ReadFile(target), RefInvert(otherBytes));
}

#ifndef _WIN32
// The loaded file replaced by a link to another file of the user's.
TEST_F(ChosenFileTest, ALinkPutInTheLoadedFilesPlaceIsRefused)
{
    form->FormDropFiles(nullptr, {target});
    std::filesystem::remove(target);
    std::filesystem::create_symlink(other, target);
    answerer.Expect("Morvane", cipher::MsgNotTheChosenFile, Press::Ok);
    form->Button2->Click();
    EXPECT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(ReadFile(other), otherBytes);
}
#endif

// The key file swapped after it was loaded: XOR refuses it.
TEST_F(ChosenFileTest, AKeyFileReplacedSinceItWasLoadedIsRefused)
{
    form->FormDropFiles(nullptr, {target});
    form->KeyPath = key;
    form->KeyChosen = {true, cipher::IdentityOf(key)};
    std::filesystem::copy_file(other, dir("swap.bin"));
    std::filesystem::rename(dir("swap.bin"), key);
    answerer.Expect("Morvane", cipher::MsgNotTheChosenKey, Press::Ok);
    form->Button3->Click();
    EXPECT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(ReadFile(target), original);
}

// The same swap made while "Proceed?" is up: the run opens its files only
// after the answer, and judges them then.
TEST_F(ChosenFileTest, AFileReplacedWhileProceedIsAskedIsRefused)
{
    struct Case {
        const char* command;
        forms::TButton* TForm1::*button;
        bool swapKey;
        const char* refusal;
    };
    for (const Case& c : {Case{"Invert", &TForm1::Button2, false, cipher::MsgNotTheChosenFile},
                          Case{"Cycle", &TForm1::Button5, false, cipher::MsgNotTheChosenFile},
                          Case{"RC4", &TForm1::Button6, false, cipher::MsgNotTheChosenFile},
                          Case{"XOR, its target", &TForm1::Button3, false, cipher::MsgNotTheChosenFile},
                          Case{"XOR, its key file", &TForm1::Button3, true, cipher::MsgNotTheChosenKey}}) {
        SCOPED_TRACE(c.command);
        WriteFile(target, original);
        WriteFile(key, keyBytes);
        form->FormDropFiles(nullptr, {target});
        form->KeyPath = key;
        form->KeyChosen = {true, cipher::IdentityOf(key)};
        form->Edit3->Text = "a password";
        const std::string swapped = c.swapKey ? key : target;
        answerer.Expect("Tesmody", "Proceed?", Press::Yes, [&](NativeBox) {
            std::filesystem::copy_file(other, dir("swap.bin"));
            std::filesystem::rename(dir("swap.bin"), swapped);
        });
        answerer.Expect("Morvane", c.refusal, Press::Ok);
        ((*form).*c.button)->Click();
        EXPECT_TRUE(answerer.AllAnswered());
        EXPECT_EQ(ReadFile(swapped), otherBytes);
        EXPECT_EQ(ReadFile(c.swapKey ? target : key), c.swapKey ? original : keyBytes);
        EXPECT_EQ(ReadFile(other), otherBytes);
    }
}
