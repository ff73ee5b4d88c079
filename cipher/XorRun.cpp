#include "cipher/XorRun.h"

#include "cipher/ChunkRules.h"
#include "cipher/ChunkWalk.h"
#include "cipher/SameFile.h"

namespace cipher {

XorRun::XorRun(const std::string& targetPath, const std::string& keyPath)
{
    refusal_ = Open(targetPath, keyPath, true);
}

XorRun::XorRun(const std::string& targetPath, const std::string& keyPath, std::unique_ptr<NoteStore> notes)
    : notes_(std::move(notes))
{
    refusal_ = Open(targetPath, keyPath, false);
}

const char* XorRun::Open(const std::string& targetPath, const std::string& keyPath, bool ownStore)
{
    target_ = OpenForUpdate(targetPath);
    if (!target_)
        return MsgCannotLoadTarget;
    if (!target_->HoldForRun(true)) {
        busy_ = true;
        return MsgBusy;
    }
    if (ownStore)
        notes_ = RunNoteStore(targetPath, *target_);
    if (notes_)
        pending_ = ReadPending(*notes_);
    key_ = OpenForReading(keyPath);
    if (!key_)
        return MsgCannotLoadKey;
    // XOR with itself would zero the file for good. Asked of the files open,
    // not of their names, which another account may have swapped since;
    // and before the key is held, which the target's own hold would refuse.
    bool same = true;
    if (!TellSameFile(*target_, *key_, same) || same)
        return MsgSameFile;
    // A key file another run is rewriting would mix two states into the
    // target, which nothing could undo.
    if (!key_->HoldForRun(false)) {
        busy_ = true;
        return MsgKeyBusy;
    }
    std::int64_t keySize = 0;
    if (!target_->Size(targetSize_))
        return MsgCannotLoadTarget;
    if (!key_->Size(keySize))
        return MsgCannotLoadKey;
    if (keySize < targetSize_)
        return MsgKeyTooShort;
    return nullptr;
}

// The files, and with them the run's holds, go only after the note: a run
// let in between would meet the note of a run already ended.
XorRun::~XorRun()
{
    if (completed_ && notes_)
        RemoveEndedNote(*notes_);
}

RunEnd XorRun::Walk(RunObserver& observer)
{
    const RunEnd end = WalkChunks(*target_, key_.get(), targetSize_, rule_, observer, WalkNotes());
    completed_ = end.Completed();
    return end;
}

NoteCheck XorRun::Check()
{
    return CheckNote(*target_, key_.get(), targetSize_, pending_.note, rule_, notes_ ? notes_->Boot() : BootId{});
}

RunEnd XorRun::Finish(const NoteCheck& check, RunObserver& observer)
{
    const RunEnd end = WalkChunks(*target_, key_.get(), targetSize_, rule_, observer, WalkNotes(), &check.resume);
    completed_ = end.Completed();
    return end;
}

NoteCheck XorRun::Describe()
{
    return CheckNoteBytes(*target_, targetSize_, pending_.note, notes_ ? notes_->Boot() : BootId{});
}

void XorRun::LetNoteGo()
{
    if (completed_ && notes_)
        RemoveEndedNote(*notes_);
    completed_ = false;
}

bool XorRun::DropNote()
{
    if (!notes_ || !notes_->Remove())
        return false;
    pending_ = PendingNote{};
    return !RunsSync() || notes_->Sync();
}

} // namespace cipher
