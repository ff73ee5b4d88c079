// A target left part-way by a run that died, met again in the window: the
// command that was cut short offers to finish it and makes the bytes an
// unbroken run would have made; anything the note cannot vouch for changes
// nothing.
#include "WindowFixture.h"

#include "cipher/InPlaceRun.h"
#include "cipher/NoteCheck.h"
#include "cipher/RunMessages.h"

#include <stdexcept>

using namespace test;

namespace {

constexpr std::int64_t Size = 40 * 65536 + 123;
// Where the run died: two chunks past its first MiB.
constexpr std::int64_t DiedAt = 18 * 65536;
const std::string Password = "a password of the run";

// Ends a run the way a crash does, with no chance to tidy up: the note stays
// on the file and the bytes are done up to the chunk last written.
class Crash final : public cipher::RunObserver {
public:
    void SetUp(std::int64_t) override {}
    void Advanced(std::int64_t done) override
    {
        if (done >= DiedAt)
            throw std::runtime_error("the run died");
    }
    void Ended(const cipher::RunEnd&) override {}
};

// The target as a run of kind that died at DiedAt left it; false when its
// file system keeps no notes, where there is nothing to finish.
bool DieDuring(const std::string& path, TransformKind kind)
{
    {
        cipher::InPlaceRun run(path);
        cipher::InPlaceRules rules([] { return Password; });
        Crash crash;
        EXPECT_THROW(run.Walk(rules.For(kind), crash), std::runtime_error);
    }
    return cipher::ExamineNote(path).pending.present;
}

// Ends a run the way a crash just after its last byte does: every byte is
// done and written, and the note was never removed.
class CrashAtTheEnd final : public cipher::RunObserver {
public:
    void SetUp(std::int64_t) override {}
    void Advanced(std::int64_t) override {}
    void Ended(const cipher::RunEnd&) override { throw std::runtime_error("the run died at its end"); }
};

std::string LeftPartWay(const char* command)
{
    return std::string("This file was ") + cipher::UnfinishedText(command, DiedAt, Size);
}

class UnfinishedRunTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        WriteFile(path, original);
        form->TargetPath = path;
    }
    bool HasNote() const { return cipher::ExamineNote(path).pending.present; }

    std::string path = dir("target.bin");
    Bytes original = Pattern(Size, 7);
};

} // namespace

TEST_F(UnfinishedRunTest, TheSameCommandFinishesTheFileFromWhereItStopped)
{
    struct Row {
        TransformKind kind;
        forms::TButton* TForm1::*button;
        const char* name;
        Bytes (*reference)(Bytes);
    };
    const Row rows[] = {
        {tkInvert, &TForm1::Button2, "Invert", [](Bytes b) { return RefInvert(std::move(b)); }},
        {tkCycle, &TForm1::Button5, "Cycle", [](Bytes b) { return RefCycle(std::move(b)); }},
        {tkRc4, &TForm1::Button6, "RC4", [](Bytes b) { return RefRc4(std::move(b), Password); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(path, original);
        if (!DieDuring(path, row.kind))
            GTEST_SKIP() << "the temp folder's file system keeps no notes";
        form->Edit3->Text = Password;

        answerer.Expect("Tesmody", LeftPartWay(row.name) + ". Finish it?", Press::Yes, [&](NativeBox) {
            EXPECT_EQ(ReadDisplay().done, "0") << "nothing moves before the answer";
        });
        answerer.Expect("Morvane", Completed, Press::Ok,
                        [&](NativeBox) { EXPECT_EQ(ReadDisplay().done, std::to_string(Size)); });
        (form.get()->*row.button)->Click();
        EXPECT_TRUE(answerer.AllAnswered());
        EXPECT_EQ(ReadFile(path), row.reference(original)) << "not the bytes of an unbroken run";
        EXPECT_FALSE(HasNote()) << "the note outlived the finish";
        EXPECT_EQ(LockState(), "all enabled");
    }
}

TEST_F(UnfinishedRunTest, NothingChangesUnlessTheNoteCanBeTrustedAndTheFinishIsWanted)
{
    if (!DieDuring(path, tkRc4))
        GTEST_SKIP() << "the temp folder's file system keeps no notes";
    const Bytes leftBehind = ReadFile(path);
    struct Row {
        const char* what;
        forms::TButton* TForm1::*button;
        std::string password;
        std::vector<std::pair<std::string, Press>> boxes;
    };
    const Row rows[] = {
        {"No to the finish", &TForm1::Button6, Password,
         {{LeftPartWay("RC4") + ". Finish it?", Press::No}, {cipher::MsgAborted, Press::Ok}}},
        {"another password", &TForm1::Button6, "not the password", {{cipher::MsgWrongPassword, Press::Ok}}},
        {"another command", &TForm1::Button2, Password,
         {{LeftPartWay("RC4") + ". Finish it with RC4 first. Nothing was changed.", Press::Ok}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        form->Edit3->Text = row.password;
        for (const auto& [text, press] : row.boxes)
            answerer.Expect(text.find("Finish it?") != std::string::npos ? "Tesmody" : "Morvane", text, press);
        (form.get()->*row.button)->Click();
        EXPECT_TRUE(answerer.AllAnswered());
        EXPECT_EQ(ReadFile(path), leftBehind);
        EXPECT_TRUE(HasNote());
    }
}

TEST_F(UnfinishedRunTest, BytesTheNoteDoesNotBearOutAreLeftAloneAndTheNoteCanBeDropped)
{
    if (!DieDuring(path, tkInvert))
        GTEST_SKIP() << "the temp folder's file system keeps no notes";
    // Edited where the run was writing when it died.
    Bytes edited = ReadFile(path);
    edited[DiedAt + 5] ^= 0x5a;
    WriteFile(path, edited);
    const std::string cannotTell = cipher::CannotTellText(cipher::WhyBytes);
    const std::string forget = "Forget the unfinished run? The file stays as it is, and any command can then run on it.";

    answerer.Expect("Morvane", cannotTell, Press::Ok);
    answerer.Expect("Tesmody", forget, Press::No);
    form->Button2->Click();
    EXPECT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(ReadFile(path), edited);
    EXPECT_TRUE(HasNote()) << "No keeps the note";

    answerer.Expect("Morvane", cannotTell, Press::Ok);
    answerer.Expect("Tesmody", forget, Press::Yes);
    form->Button2->Click();
    EXPECT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(ReadFile(path), edited);
    EXPECT_FALSE(HasNote());
}

// A run that died after its last byte, before its note went, needs no
// finish: the same command rewrites nothing, says so and drops the note,
// where it used to say "Cipher completed" and leave the file as it was.
TEST_F(UnfinishedRunTest, ACompletedRunsLeftoverNoteIsDroppedWithNothingRewritten)
{
    {
        cipher::InPlaceRun run(path);
        cipher::InPlaceRules rules([] { return Password; });
        CrashAtTheEnd crash;
        EXPECT_THROW(run.Walk(rules.For(tkInvert), crash), std::runtime_error);
    }
    if (!HasNote())
        GTEST_SKIP() << "the temp folder's file system keeps no notes";
    const Bytes inverted = ReadFile(path);
    ASSERT_EQ(inverted, RefInvert(original));

    answerer.Expect("Morvane", cipher::CompletedNoteText("Invert"), Press::Ok);
    form->Button2->Click();
    EXPECT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(ReadFile(path), inverted);
    EXPECT_FALSE(HasNote());
}

// A completed run's note goes while its closing message is open, not when
// the box is closed: a box left open for hours and killed there (a logout,
// a power cut) leaves no note behind. Each run the window makes: a fresh
// one, a finish, and XOR.
TEST_F(UnfinishedRunTest, TheNoteGoesWhileTheClosingMessageIsOpen)
{
    WriteFile(dir("key.bin"), Pattern(Size, 8));
    form->KeyPath = dir("key.bin");
    const auto noteGoesWhileOpen = [&](NativeBox) {
        EXPECT_TRUE(ProcessMessagesUntil([&] { return !HasNote(); })) << "the note stayed while the box was open";
    };
    for (forms::TButton* button : {form->Button2, form->Button3}) {
        Confirm(Press::Yes);
        answerer.Expect("Morvane", Completed, Press::Ok, noteGoesWhileOpen);
        button->Click();
        EXPECT_TRUE(answerer.AllAnswered());
    }
    if (!DieDuring(path, tkInvert))
        GTEST_SKIP() << "the temp folder's file system keeps no notes";
    answerer.Expect("Tesmody", LeftPartWay("Invert") + ". Finish it?", Press::Yes);
    answerer.Expect("Morvane", Completed, Press::Ok, noteGoesWhileOpen);
    form->Button2->Click();
    EXPECT_TRUE(answerer.AllAnswered());
}
