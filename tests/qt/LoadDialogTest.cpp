// The two Load commands and the file dialog they share.
#include "WindowFixture.h"

#include <QFileDialog>

using namespace test;

// Each answer is queued before the Click that opens the dialog, since the checks right after Click
// count on the dialog having been answered by then.
TEST_F(WindowTest, LoadTakesTheChosenFileAndACancelChangesNothing)
{
    const std::string a = dir("a.bin");
    const std::string k = dir("k.bin");
    WriteFile(a, {1});
    WriteFile(k, {2});

    // Cancelled before anything was chosen: the placeholders stay.
    answerer.ExpectFileDialog(std::nullopt);
    form->Button1->Click();
    EXPECT_EQ(form->TargetPath, "");
    EXPECT_EQ(std::string(form->Edit1->Caption), "Target file path");

    answerer.ExpectFileDialog(a);
    form->Button1->Click();
    EXPECT_EQ(form->TargetPath, a);
    EXPECT_EQ(std::string(form->Edit1->Caption), a);

    // The shared dialog remembers a, yet cancelling the key's Load must not
    // quietly make a the key file.
    answerer.ExpectFileDialog(std::nullopt, [&](QFileDialog* dialog) {
        // A failed ASSERT leaves only this lambda, before front() is called on an empty list; the
        // answerer then still cancels the dialog.
        ASSERT_FALSE(dialog->selectedFiles().isEmpty());
        EXPECT_EQ(dialog->selectedFiles().front().toStdString(), a) << "the last choice pre-fills the dialog";
    });
    form->Button4->Click();
    EXPECT_EQ(form->KeyPath, "");
    EXPECT_EQ(std::string(form->Edit2->Caption), "Key file path");

    answerer.ExpectFileDialog(k);
    form->Button4->Click();
    EXPECT_EQ(form->KeyPath, k);
    EXPECT_EQ(std::string(form->Edit2->Caption), k);

    // The dialog last returned k, so a target of k here would mean that the cancelled Load had
    // taken the remembered name.
    answerer.ExpectFileDialog(std::nullopt);
    form->Button1->Click();
    EXPECT_EQ(form->TargetPath, a) << "a cancel must not retarget the next command";
    EXPECT_EQ(std::string(form->Edit1->Caption), a);
    EXPECT_TRUE(answerer.AllAnswered());
}

TEST_F(WindowTest, LoadAfterACommandLineTargetStartsWithNoName)
{
    // The arguments are set before the form is made anew, for that is when the target is taken
    // from them.
    SetCommandLine({dir("from-command-line.bin")});
    form = std::make_unique<TForm1>(forms::Application);
    form->DoCreate();
    answerer.ExpectFileDialog(std::nullopt, [](QFileDialog* dialog) {
        // An empty selection passes, and so does one that names something else, such as a folder.
        const QStringList selected = dialog->selectedFiles();
        EXPECT_TRUE(selected.isEmpty() || !selected.front().endsWith("from-command-line.bin"));
    });
    form->Button1->Click();
    EXPECT_EQ(form->TargetPath, dir("from-command-line.bin"));
    EXPECT_TRUE(answerer.AllAnswered());
}
