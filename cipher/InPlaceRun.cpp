#include "cipher/InPlaceRun.h"

#include "cipher/ChunkWalk.h"

namespace cipher {

InPlaceRun::InPlaceRun(const std::string& path)
{
    // The store is made for the open file, so that the note follows it.
    std::unique_ptr<SystemFile> file = OpenHeld(path);
    std::unique_ptr<NoteStore> notes = file ? RunNoteStore(path, *file) : nullptr;
    Start(std::move(file), std::move(notes));
}

InPlaceRun::InPlaceRun(const std::string& path, std::unique_ptr<NoteStore> notes)
{
    Start(OpenHeld(path), std::move(notes));
}

// The note is read only under the hold: another run may be writing it.
std::unique_ptr<SystemFile> InPlaceRun::OpenHeld(const std::string& path)
{
    std::unique_ptr<SystemFile> file = OpenForUpdate(path);
    if (file && !file->HoldForRun(true)) {
        busy_ = true;
        return nullptr;
    }
    if (file)
        identity_ = IdentityOf(*file);
    return file;
}

InPlaceRun::InPlaceRun(std::unique_ptr<RunFile> file, std::unique_ptr<NoteStore> notes)
{
    Start(std::move(file), std::move(notes));
}

InPlaceRun::~InPlaceRun()
{
    // A run that stopped early keeps its note, so that a later one can find the boundary and
    // finish.
    if (completed_ && notes_)
        RemoveEndedNote(*notes_);
}

void InPlaceRun::Start(std::unique_ptr<RunFile> file, std::unique_ptr<NoteStore> notes)
{
    file_ = std::move(file);
    notes_ = std::move(notes);
    open_ = file_ && file_->Size(total_);
    if (open_ && notes_)
        pending_ = ReadPending(*notes_);
}

RunEnd InPlaceRun::Walk(ChunkRule& rule, RunObserver& observer)
{
    const RunEnd end = WalkChunks(*file_, nullptr, total_, rule, observer, WalkNotes());
    completed_ = end.Completed();
    return end;
}

NoteCheck InPlaceRun::Check(ChunkRule& rule)
{
    // Without a store no note was loaded, so CheckNote stops at the missing note before the empty
    // boot id is compared.
    return CheckNote(*file_, nullptr, total_, pending_.note, rule, notes_ ? notes_->Boot() : BootId{});
}

RunEnd InPlaceRun::Finish(const NoteCheck& check, ChunkRule& rule, RunObserver& observer)
{
    const RunEnd end = WalkChunks(*file_, nullptr, total_, rule, observer, WalkNotes(), &check.resume);
    completed_ = end.Completed();
    return end;
}

NoteCheck InPlaceRun::Describe()
{
    return CheckNoteBytes(*file_, total_, pending_.note, notes_ ? notes_->Boot() : BootId{});
}

void InPlaceRun::LetNoteGo()
{
    if (completed_ && notes_)
        RemoveEndedNote(*notes_);
    completed_ = false;
}

bool InPlaceRun::DropNote()
{
    if (!notes_ || !notes_->Remove())
        return false;
    pending_ = PendingNote{};
    return !RunsSync() || notes_->Sync();
}

} // namespace cipher
