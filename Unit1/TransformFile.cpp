// The in-place run behind Invert, Cycle and RC4, as the window shows it.
#include "Unit1/Unit1.h"

#include "Unit1/RunDisplay.h"
#include "cipher/InPlaceRun.h"
#include "cipher/RunMessages.h"
#include "forms/Dialogs.h"

using namespace forms;
using namespace cipher;

void TForm1::TransformFile(TransformKind kind)
{
    InPlaceRun run(TargetPath);
    if (!run.IsOpen()) {
        ShowMessage(run.Busy() ? MsgBusy : MsgCannotLoad);
        return;
    }
    if (!IsChosenFile(TargetChosen, run.Identity(), false))
        return;
    // Judged again now that the file is held: a run elsewhere may have
    // been cut short on it since "Proceed?" was asked.
    if (run.Pending().present) {
        ShowMessage(MsgChangedMeanwhile);
        return;
    }

    TRunDisplay display(*this, *ProgressBar1, *Label1, *Label2, TRunDisplay::bcMessagesAndPause);
    // The password box is read when the run keys, after the display is set
    // up, and only by RC4; on the window's thread, where the box lives.
    InPlaceRules rules([&] { return display.Ask([this] { return std::string(Edit3->Text); }); });
    const RunEnd end = display.Follow([&](RunObserver& walked) { return run.Walk(rules.For(kind), walked); });

    // The note of a completed run goes once its message is on the screen.
    if (end.Completed())
        Application->WhenNextBoxShows([&run] { run.LetNoteGo(); });
    ShowMessage(end.Message());
    display.Reset();
}
