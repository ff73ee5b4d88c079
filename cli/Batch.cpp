#include "cli/Batch.h"

#include "cipher/ChunkRules.h"
#include "cipher/InPlaceRun.h"
#include "cipher/NoteCheck.h"
#include "cipher/NoteStore.h"
#include "cipher/RunMessages.h"
#include "cipher/Wipe.h"
#include "cipher/XorRun.h"
#include "cli/ExitStatus.h"
#include "cli/PasswordInput.h"
#include "cli/ProgressLine.h"
#include "cli/ShownNames.h"
#include "cli/StopRequests.h"
#include "cli/Terminal.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace cli {

namespace {

void SayAbout(const std::string& file, const std::string& text)
{
    Say(Shown(file) + ": " + text + "\n");
}

// The status command's report is its output, for a script to read.
void Print(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed for each report, so a script reading from a pipe gets it at once and not when the
    // buffer fills.
    std::fflush(stdout);
}

void SayProgram(const std::string& text)
{
    Say("morvane-cli: " + text + "\n");
}

// How the files of one batch went, reduced to the status that says most.
class Outcome {
public:
    void Refused() { refused_ = true; }
    void Failed() { failed_ = true; }
    void Stopped() { stopped_ = true; }

    int Status() const
    {
        // The order of the tests is the ranking: one refused file and one that failed part way
        // give ExitFailedMidRun, whichever came first. The flags are not cleared, so a later
        // success hides nothing.
        if (failed_)
            return ExitFailedMidRun;
        if (stopped_)
            return ExitStopped;
        if (refused_)
            return ExitRefused;
        return ExitCompleted;
    }

private:
    bool refused_ = false;
    bool failed_ = false;
    bool stopped_ = false;
};

// Xor, Status and Forget have branched off in RunBatch before this is called, so the default
// stands for Rc4. A new in-place command needs its own case or it would run as RC4.
TransformKind KindOf(Command command)
{
    switch (command) {
    case Command::Invert: return tkInvert;
    case Command::Cycle: return tkCycle;
    default: return tkRc4;
    }
}

enum class Answer { Yes, No, Stop };

// question: without the file's name and the "[y/N] " after it.
Answer Confirm(const std::string& file, bool yes, const std::string& question = "Proceed?")
{
    if (yes)
        return Answer::Yes;
    const std::optional<std::string> answer = AskTerminal(Shown(file) + ": " + question + " [y/N] ", true);
    if (StopRequested())
        return Answer::Stop;
    return answer && (*answer == "y" || *answer == "Y" || *answer == "yes" || *answer == "Yes") ? Answer::Yes
                                                                                                : Answer::No;
}

using Walk = std::function<cipher::RunEnd(cipher::RunObserver&)>;

// Takes its text from the same table as the names of noted commands, which lets JudgeNote compare
// the two.
const char* NameOf(Command command)
{
    switch (command) {
    case Command::Invert: return cipher::CommandName(cipher::NoteCommand::Invert);
    case Command::Cycle: return cipher::CommandName(cipher::NoteCommand::Cycle);
    case Command::Rc4: return cipher::CommandName(cipher::NoteCommand::Rc4);
    default: break;
    }
    return cipher::CommandName(cipher::NoteCommand::Xor);
}

std::string ForgetHint(const std::string& file)
{
    return " To drop the note: morvane-cli forget -- " + ShellWord(file);
}

// What a file with a note leads to: a refusal to say, or a finish to ask.
struct NoteOutcome {
    std::string refusal{};
    std::string question{};
    // The note's run had completed: the note is to go, with nothing run.
    std::string completed{};
};

// pending: the target's note; check: what checking it with this command's
// secret gave, asked for only when the note is this command's; describe:
// the same without the secret.
NoteOutcome JudgeNote(const std::string& file, Command command, const cipher::PendingNote& pending,
                      const std::function<cipher::NoteCheck()>& check,
                      const std::function<cipher::NoteCheck()>& describe, std::int64_t total)
{
    using Verdict = cipher::NoteCheck::Verdict;
    if (!pending.note)
        return {cipher::CannotTellText(cipher::WhyUnknownNote) + ForgetHint(file), {}};
    const char* unfinished = cipher::CommandName(pending.note->command);
    if (unfinished != std::string(NameOf(command))) {
        const cipher::NoteCheck described = describe();
        if (described.verdict == Verdict::CannotTell)
            return {"Unable to run " + std::string(NameOf(command)) + ": the file carries the note of an unfinished " +
                        unfinished + ". " + cipher::CannotTellText(described.why) + ForgetHint(file),
                    {}};
        return {"Unable to run " + std::string(NameOf(command)) + ": the file was " +
                    cipher::UnfinishedText(unfinished, described.resume.at, total) + "; finish it with " + unfinished +
                    " first. Nothing was changed.",
                {}};
    }
    const cipher::NoteCheck checked = check();
    switch (checked.verdict) {
    case Verdict::Proven:
        if (checked.resume.at == total)
            return {{}, {}, cipher::CompletedNoteText(unfinished)};
        return {{}, cipher::UnfinishedText(unfinished, checked.resume.at, total) + ". Finish it?"};
    case Verdict::WrongKey: return {command == Command::Xor ? cipher::MsgWrongKey : cipher::MsgWrongPassword, {}};
    default: break;
    }
    return {cipher::CannotTellText(checked.why ? checked.why : cipher::WhyBytes) + ForgetHint(file), {}};
}

// A note whose run had completed: nothing is rewritten, and the note goes.
// Counted as refused, since the file was not changed as asked.
void DropCompleted(const std::string& file, const std::string& text, bool dropped, Outcome& outcome)
{
    SayAbout(file, dropped ? text : "the note of a completed run could not be removed");
    outcome.Refused();
}

// One file from its checks to its closing message. refusal: why the run may
// not start, or empty; question: what to confirm, when not "Proceed?".
void RunOne(const std::string& file, const std::string& refusal, bool yes, Outcome& outcome, const Walk& walk,
            const std::string& question = "Proceed?")
{
    if (!refusal.empty()) {
        SayAbout(file, refusal);
        outcome.Refused();
        return;
    }
    // Said before the question, and under --yes too: the user may still
    // stop a batch, and a log keeps it.
    if (cipher::NoNoteKeptFor(file))
        SayAbout(file, std::string("warning: ") + cipher::MsgNoNoteHere);
    switch (Confirm(file, yes, question)) {
    case Answer::Stop: outcome.Stopped(); return;
    case Answer::No:
        SayAbout(file, cipher::MsgAborted);
        outcome.Refused();
        return;
    case Answer::Yes: break;
    }
    ProgressLine progress(Shown(file), ErrorColumns(), Say);
    RunBegins();
    const cipher::RunEnd end = walk(progress);
    RunEnds();
    SayAbout(file, end.Message());
    if (!end.Completed())
        outcome.Failed();
}

} // namespace

int ShowStatus(const Arguments& arguments)
{
    using Verdict = cipher::NoteCheck::Verdict;
    int status = ExitCompleted;
    const auto worst = [&status](int s) {
        // A file that cannot be opened says least, a note that cannot be
        // trusted most.
        if (s == ExitNoteUntrusted || (s == ExitNoteProven && status != ExitNoteUntrusted) ||
            (s == ExitRefused && status == ExitCompleted))
            status = s;
    };
    for (const std::string& file : arguments.files) {
        const cipher::NoteStatus note = cipher::ExamineNote(file);
        if (!note.opened) {
            SayAbout(file, cipher::MsgCannotLoad);
            worst(ExitRefused);
            continue;
        }
        if (note.busy) {
            Print(Shown(file) + ": another run is rewriting this file\n");
            worst(ExitRefused);
            continue;
        }
        if (!note.pending.present) {
            Print(Shown(file) + ": no unfinished run\n");
            continue;
        }
        const cipher::NoteCheck& check = note.check;
        const std::string kept = " (note kept " + note.place + ")";
        const char* command =
            note.pending.note ? cipher::CommandName(note.pending.note->command) : "an unknown command";
        switch (check.verdict) {
        case Verdict::Proven:
            if (check.resume.at == note.size) {
                Print(Shown(file) + ": the last " + command + " of this file had completed; only its note is left" + kept +
                      "\n");
                worst(ExitNoteProven);
                break;
            }
            Print(Shown(file) + ": " + cipher::UnfinishedText(command, check.resume.at, note.size) +
                  "; the file's bytes bear it out" + kept + "\n");
            worst(ExitNoteProven);
            break;
        case Verdict::NeedsKey:
            Print(Shown(file) + ": " + cipher::UnfinishedText(command, check.resume.at, note.size) + "; the file's bytes " +
                  "agree as far as they can be checked without the " +
                  (note.pending.note->command == cipher::NoteCommand::Xor ? "key file" : "password") + kept + "\n");
            worst(ExitNoteProven);
            break;
        default:
            Print(Shown(file) + ": " +
                  (note.pending.note ? std::string("the note of an unfinished ") + command
                                     : "a note that cannot be read") +
                  kept + ". " + cipher::CannotTellText(check.why ? check.why : cipher::WhyBytes) + ForgetHint(file) +
                  "\n");
            worst(ExitNoteUntrusted);
            break;
        }
    }
    return status;
}

int ForgetNotes(const Arguments& arguments)
{
    int status = ExitCompleted;
    for (const std::string& file : arguments.files) {
        const cipher::NoteStatus note = cipher::ExamineNote(file);
        if (!note.opened) {
            SayAbout(file, cipher::MsgCannotLoad);
            status = ExitRefused;
            continue;
        }
        if (!note.busy && !note.pending.present) {
            SayAbout(file, "no unfinished run");
            continue;
        }
        // Judged again under the run's own hold: a run may have taken the
        // file since it was examined.
        switch (note.busy ? cipher::Forgot::Busy : cipher::ForgetNote(file)) {
        case cipher::Forgot::Dropped:
            SayAbout(file, "note dropped; the unfinished run can no longer be finished");
            break;
        case cipher::Forgot::Busy:
            SayAbout(file, cipher::MsgBusy);
            status = ExitRefused;
            break;
        case cipher::Forgot::Failed:
            SayAbout(file, "the note could not be dropped");
            status = ExitRefused;
            break;
        }
    }
    return status;
}

int RunBatch(const Arguments& arguments)
{
    if (arguments.command == Command::Status)
        return ShowStatus(arguments);
    if (arguments.command == Command::Forget)
        return ForgetNotes(arguments);
    if (!arguments.yes && !HaveTerminal()) {
        SayProgram("no terminal to ask \"Proceed?\" on; give --yes to rewrite without asking");
        return ExitNotStarted;
    }
    std::string password;
    const cipher::WipeOnExit wipePassword(password);
    if (arguments.command == Command::Rc4) {
        PasswordInput input = ObtainPassword(arguments.passwordFile);
        if (!input.problem.empty()) {
            SayProgram(input.problem);
            return StopRequested() ? ExitStopped : ExitNotStarted;
        }
        password.swap(input.password);
    }

    Outcome outcome;
    for (const std::string& file : arguments.files) {
        if (StopRequested()) {
            outcome.Stopped();
            break;
        }
        if (arguments.command == Command::Xor) {
            cipher::XorRun run(file, arguments.keyFile);
            if (run.Refusal() || !run.Pending().present) {
                RunOne(file, run.Refusal() ? run.Refusal() : "", arguments.yes, outcome,
                       [&run](cipher::RunObserver& o) { return run.Walk(o); });
                continue;
            }
            cipher::NoteCheck check;
            const NoteOutcome note = JudgeNote(
                file, arguments.command, run.Pending(), [&] { return check = run.Check(); },
                [&] { return run.Describe(); }, run.Size());
            if (!note.completed.empty()) {
                DropCompleted(file, note.completed, run.DropNote(), outcome);
                continue;
            }
            RunOne(
                file, note.refusal, arguments.yes, outcome,
                [&](cipher::RunObserver& o) { return run.Finish(check, o); }, note.question);
            continue;
        }
        cipher::InPlaceRun run(file);
        cipher::InPlaceRules rules([&password] { return password; });
        cipher::ChunkRule& rule = rules.For(KindOf(arguments.command));
        if (!run.IsOpen() || !run.Pending().present) {
            RunOne(file, run.IsOpen() ? "" : run.Busy() ? cipher::MsgBusy : cipher::MsgCannotLoad, arguments.yes, outcome,
                   [&run, &rule](cipher::RunObserver& o) { return run.Walk(rule, o); });
            continue;
        }
        cipher::NoteCheck check;
        const NoteOutcome note = JudgeNote(
            file, arguments.command, run.Pending(), [&] { return check = run.Check(rule); },
            [&] { return run.Describe(); }, run.Size());
        if (!note.completed.empty()) {
            rule.Forget();
            DropCompleted(file, note.completed, run.DropNote(), outcome);
            continue;
        }
        RunOne(
            file, note.refusal, arguments.yes, outcome,
            [&](cipher::RunObserver& o) { return run.Finish(check, rule, o); }, note.question);
        // A finish that was declined leaves the rule keyed.
        rule.Forget();
    }
    if (outcome.Status() == ExitStopped)
        SayProgram("stopped on request; no further file was started");
    return outcome.Status();
}

} // namespace cli
