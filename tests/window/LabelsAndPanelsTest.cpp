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

// The file a run will rewrite must be readable in its panel before
// "Proceed?": a path too wide for the panel loses part of its folders, never
// its start or the file's name, and the whole path stays in the caption and
// shows as the tooltip.
TEST_F(WindowTest, APathTooWideForItsPanelKeepsItsStartAndFileNameInView)
{
    const std::string ellipsis = "\u2026";
    const struct {
        std::string path;
        std::string name;
    } rows[] = {
        {"/tmp/morvane-demo/Documents/Quarterly reports/2026/report.pdf", "/report.pdf"},
        {"/a/very/long/path/" + std::string(300, 'x') + "/file.bin", "/file.bin"},
        {"C:\\Users\\ann\\Documents\\Quarterly figures\\2026\\report (final).pdf", "\\report (final).pdf"},
    };
    for (forms::TPanel* panel : {form->Edit1, form->Edit2}) {
        for (const auto& row : rows) {
            panel->Caption = row.path;
            const std::string shown = ShownTextOf(*panel);
            EXPECT_EQ(panel->Caption(), row.path);
            EXPECT_EQ(TooltipOf(*panel), row.path);
            ASSERT_NE(shown, row.path) << "this path is too wide for the panel";
            EXPECT_EQ(shown.substr(0, 2), row.path.substr(0, 2)) << shown;
            const std::string end = ellipsis + row.name;
            ASSERT_GE(shown.size(), end.size()) << shown;
            EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << shown;
        }
        panel->Caption = "/tmp/a.bin";
        EXPECT_EQ(ShownTextOf(*panel), "/tmp/a.bin") << "a path that fits is shown whole";
        EXPECT_EQ(TooltipOf(*panel), "") << "a tooltip that repeats the panel";
    }
}
