#include "cli/Batch.h"

#include "cipher/ChunkRules.h"
#include "cipher/InPlaceRun.h"
#include "cipher/RunMessages.h"
#include "cipher/Wipe.h"
#include "cipher/XorRun.h"
#include "cli/ExitStatus.h"
#include "cli/PasswordInput.h"
#include "cli/ProgressLine.h"
#include "cli/StopRequests.h"
#include "cli/Terminal.h"

#include <functional>
#include <optional>
#include <string>

namespace cli {

namespace {

void SayAbout(const std::string& file, const std::string& text)
{
    Say(file + ": " + text + "\n");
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

TransformKind KindOf(Command command)
{
    switch (command) {
    case Command::Invert: return tkInvert;
    case Command::Cycle: return tkCycle;
    default: return tkRc4;
    }
}

enum class Answer { Yes, No, Stop };

Answer Confirm(const std::string& file, bool yes)
{
    if (yes)
        return Answer::Yes;
    const std::optional<std::string> answer = AskTerminal(file + ": Proceed? [y/N] ", true);
    if (StopRequested())
        return Answer::Stop;
    return answer && (*answer == "y" || *answer == "Y" || *answer == "yes" || *answer == "Yes") ? Answer::Yes
                                                                                                : Answer::No;
}

using Walk = std::function<cipher::RunEnd(cipher::RunObserver&)>;

// One file from its checks to its closing message. refusal: why the run may
// not start, or null.
void RunOne(const std::string& file, const char* refusal, bool yes, Outcome& outcome, const Walk& walk)
{
    if (refusal) {
        SayAbout(file, refusal);
        outcome.Refused();
        return;
    }
    switch (Confirm(file, yes)) {
    case Answer::Stop: outcome.Stopped(); return;
    case Answer::No:
        SayAbout(file, cipher::MsgAborted);
        outcome.Refused();
        return;
    case Answer::Yes: break;
    }
    ProgressLine progress(file, ErrorColumns(), Say);
    RunBegins();
    const cipher::RunEnd end = walk(progress);
    RunEnds();
    SayAbout(file, end.Message());
    if (!end.Completed())
        outcome.Failed();
}

} // namespace

int RunBatch(const Arguments& arguments)
{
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
            RunOne(file, run.Refusal(), arguments.yes, outcome, [&run](cipher::RunObserver& o) { return run.Walk(o); });
            continue;
        }
        cipher::InPlaceRun run(file);
        cipher::InPlaceRules rules([&password] { return password; });
        cipher::ChunkRule& rule = rules.For(KindOf(arguments.command));
        RunOne(file, run.IsOpen() ? nullptr : cipher::MsgCannotLoad, arguments.yes, outcome,
               [&run, &rule](cipher::RunObserver& o) { return run.Walk(rule, o); });
    }
    if (outcome.Status() == ExitStopped)
        SayProgram("stopped on request; no further file was started");
    return outcome.Status();
}

} // namespace cli
