// A target left part-way by a run that was killed, as the window meets it.
// The note on the file decides what a command may do: the command that was
// cut short may finish the file, once its bytes (and the password or key
// file) prove where it stopped; any other command is refused; a note the
// bytes do not bear out changes nothing, and the user may drop it.
#include "Unit1/Unit1.h"

#include "Unit1/RunDisplay.h"
#include "cipher/InPlaceRun.h"
#include "cipher/RunMessages.h"
#include "cipher/XorRun.h"
#include "forms/Dialogs.h"

using namespace forms;
using namespace cipher;

namespace {

// As the window's buttons name the commands.
const char* ButtonName(NoteCommand command)
{
    switch (command) {
    case NoteCommand::Invert: return "Invert";
    case NoteCommand::Cycle: return "Cycle";
    case NoteCommand::Rc4: return "RC4";
    case NoteCommand::Xor: break;
    }
    return "XOR";
}

NoteCommand CommandOf(TransformKind kind)
{
    return kind == tkInvert ? NoteCommand::Invert : kind == tkCycle ? NoteCommand::Cycle : NoteCommand::Rc4;
}

} // namespace

// Only an explicit Yes finishes, as only one starts a run.
bool TForm1::ConfirmFinish(NoteCommand command, std::int64_t at, std::int64_t total)
{
    const std::string question = "This file was " + UnfinishedText(ButtonName(command), at, total) + ". Finish it?";
    const int answer = Application->MessageBox(question.c_str(), "Tesmody", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    if (answer == IDNO)
        ShowMessage(MsgAborted);
    return answer == IDYES;
}

// A note that cannot be trusted is only ever dropped on an explicit Yes: it
// is the last record of where the file's transformed part ends. It goes
// through the run that holds the file, so no other run can be let in
// between.
void TForm1::OfferToForget(const char* why, const std::function<bool()>& dropNote)
{
    ShowMessage(CannotTellText(why ? why : WhyBytes));
    const int answer = Application->MessageBox(
        "Forget the unfinished run? The file stays as it is, and any command can then run on it.", "Tesmody",
        MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    if (answer == IDYES && !dropNote())
        ShowMessage("The note of the unfinished run could not be removed.");
}

// What another command than the unfinished one meets: the file is left as
// it is. described: the note as far as it can be checked without a secret.
void TForm1::RefuseOtherCommand(const PendingNote& pending, const NoteCheck& described, std::int64_t total,
                                const std::function<bool()>& dropNote)
{
    if (described.verdict == NoteCheck::Verdict::CannotTell) {
        OfferToForget(described.why, dropNote);
        return;
    }
    const char* unfinished = ButtonName(pending.note->command);
    ShowMessage(std::string("This file was ") + UnfinishedText(unfinished, described.resume.at, total) +
                ". Finish it with " + unfinished + " first. Nothing was changed.");
}

// A note whose run had completed (cut short only before its note went):
// finishing would rewrite nothing, so nothing is run and the note goes.
void TForm1::DropCompletedNote(bool dropped, NoteCommand command)
{
    ShowMessage(dropped ? CompletedNoteText(ButtonName(command)) : "The note of the unfinished run could not be removed.");
}

// What the check with this command's secret says about a finish: true only
// when the bytes prove where to go on from.
bool TForm1::MayFinish(const NoteCheck& check, NoteCommand command, const std::function<bool()>& dropNote)
{
    switch (check.verdict) {
    case NoteCheck::Verdict::Proven: return true;
    case NoteCheck::Verdict::WrongKey:
        ShowMessage(command == NoteCommand::Xor ? MsgWrongKey : MsgWrongPassword);
        return false;
    default: break;
    }
    OfferToForget(check.why, dropNote);
    return false;
}

bool TForm1::SettleUnfinishedTransform(TransformKind kind)
{
    InPlaceRun run(TargetPath);
    // A file another run holds is refused before "Proceed?": the answer
    // could change nothing.
    if (run.Busy()) {
        ShowMessage(MsgBusy);
        return true;
    }
    if (run.IsOpen() && !IsChosenFile(TargetChosen, run.Identity(), false))
        return true;
    if (!run.IsOpen() || !run.Pending().present)
        return false;
    const PendingNote& pending = run.Pending();
    const NoteCommand command = CommandOf(kind);
    const auto dropNote = [&run] { return run.DropNote(); };
    if (!pending.note) {
        OfferToForget(WhyUnknownNote, dropNote);
        return true;
    }
    if (pending.note->command != command) {
        RefuseOtherCommand(pending, run.Describe(), run.Size(), dropNote);
        return true;
    }

    // RC4's password is checked against the note before anything is asked.
    InPlaceRules rules([this] { return std::string(Edit3->Text); });
    ChunkRule& rule = rules.For(kind);
    const NoteCheck check = run.Check(rule);
    if (check.verdict == NoteCheck::Verdict::Proven && check.resume.at == run.Size()) {
        rule.Forget();
        DropCompletedNote(run.DropNote(), command);
        return true;
    }
    if (!MayFinish(check, command, dropNote))
        return true;
    if (!ConfirmFinish(command, check.resume.at, run.Size())) {
        rule.Forget();
        return true;
    }

    const TRunLock lock(*this);
    TRunDisplay display(*this, *ProgressBar1, *Label1, *Label2, TRunDisplay::bcMessagesAndPause);
    const RunEnd end = display.Follow([&](RunObserver& walked) { return run.Finish(check, rule, walked); });
    if (end.Completed())
        Application->WhenNextBoxShows([&run] { run.LetNoteGo(); });
    ShowMessage(end.Message());
    display.Reset();
    return true;
}

bool TForm1::SettleUnfinishedXor()
{
    XorRun run(TargetPath, KeyPath);
    if (run.Busy()) {
        ShowMessage(run.Refusal());
        return true;
    }
    if (!run.Refusal() &&
        (!IsChosenFile(TargetChosen, run.TargetIdentity(), false) || !IsChosenFile(KeyChosen, run.KeyIdentity(), true)))
        return true;
    if (run.Refusal() || !run.Pending().present)
        return false;
    const PendingNote& pending = run.Pending();
    const auto dropNote = [&run] { return run.DropNote(); };
    if (!pending.note) {
        OfferToForget(WhyUnknownNote, dropNote);
        return true;
    }
    if (pending.note->command != NoteCommand::Xor) {
        RefuseOtherCommand(pending, run.Describe(), run.Size(), dropNote);
        return true;
    }

    const NoteCheck check = run.Check();
    if (check.verdict == NoteCheck::Verdict::Proven && check.resume.at == run.Size()) {
        DropCompletedNote(run.DropNote(), NoteCommand::Xor);
        return true;
    }
    if (!MayFinish(check, NoteCommand::Xor, dropNote) || !ConfirmFinish(NoteCommand::Xor, check.resume.at, run.Size()))
        return true;

    const TRunLock lock(*this);
    TRunDisplay display(*this, *ProgressBar1, *Label1, *Label2, TRunDisplay::bcSystemOnly);
    const RunEnd end = display.Follow([&](RunObserver& walked) { return run.Finish(check, walked); });
    if (end.Completed())
        Application->WhenNextBoxShows([&run] { run.LetNoteGo(); });
    ShowMessage(end.Message());
    display.Reset();
    return true;
}
