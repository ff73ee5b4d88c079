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
        ShowMessage(MsgCannotLoad);
        return;
    }

    // The password box is read when the run keys, after the display is set
    // up, and only by RC4.
    InPlaceRules rules([this] { return std::string(Edit3->Text); });

    TRunDisplay display(*this, *ProgressBar1, *Label1, *Label2, TRunDisplay::bcMessagesAndPause);
    const RunEnd end = run.Walk(rules.For(kind), display);

    ShowMessage(end.Message());
    display.Reset();
}
