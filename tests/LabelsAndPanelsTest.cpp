// What changing a caption does to the control's place and size.
#include "WindowFixture.h"

#include "forms/FramePacer.h"

using namespace test;

TEST_F(WindowTest, LabelsGrowToTheRightAndPanelsCutLongPaths)
{
    const forms::TRect before = form->Label2->BoundsRect();
    form->Label2->Caption = "2147483648000";
    const forms::TRect after = form->Label2->BoundsRect();
    EXPECT_EQ(after.Left, before.Left);
    EXPECT_EQ(after.Top, before.Top);
    EXPECT_GT(after.Width, 5 * before.Width);
    form->Label2->Caption = "0";
    // A second text within a display frame waits for the frame's end; the
    // label is fitted to the text it shows.
    forms::TFramePacer::ShowAllPending();
    EXPECT_EQ(form->Label2->BoundsRect(), before) << "a shorter number shrinks the label again";

    form->Edit1->Caption = "/a/very/long/path/" + std::string(300, 'x') + "/file.bin";
    EXPECT_EQ(form->Edit1->BoundsRect(), (forms::TRect{8, 24, 233, 25})) << "a long path must not widen the panel";
}
