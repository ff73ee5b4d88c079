// The key-file run behind XOR, as the window shows it. It hands no user
// input to the window: the window stays still until its closing message.
#include "Unit1/Unit1.h"

#include "Unit1/RunDisplay.h"
#include "cipher/RunMessages.h"
#include "cipher/XorRun.h"
#include "forms/Dialogs.h"

using namespace forms;
using namespace cipher;

void TForm1::XorWithKeyFile()
{
    XorRun run(TargetPath, KeyPath);
    if (const char* refusal = run.Refusal()) {
        // Why first, while the files are still held; they close as the run
        // goes.
        ShowMessage(refusal);
        return;
    }
    if (!IsChosenFile(TargetChosen, run.TargetIdentity(), false) || !IsChosenFile(KeyChosen, run.KeyIdentity(), true))
        return;
    // Judged again now that the files are held.
    if (run.Pending().present) {
        ShowMessage(MsgChangedMeanwhile);
        return;
    }

    TRunDisplay display(*this, *ProgressBar1, *Label1, *Label2, TRunDisplay::bcSystemOnly);
    const RunEnd end = display.Follow([&](RunObserver& walked) { return run.Walk(walked); });

    // The note of a completed run goes once its message is on the screen.
    if (end.Completed())
        Application->WhenNextBoxShows([&run] { run.LetNoteGo(); });
    ShowMessage(end.Message());
    display.Reset();
}
