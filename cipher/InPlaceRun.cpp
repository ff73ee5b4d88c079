#include "cipher/InPlaceRun.h"

#include "cipher/ChunkWalk.h"
#include "cipher/FileStreams.h"

namespace cipher {

InPlaceRun::InPlaceRun(const std::string& path)
    : InPlaceRun(path, RunNoteStore(path))
{
}

InPlaceRun::InPlaceRun(const std::string& path, std::unique_ptr<NoteStore> notes)
    : notes_(std::move(notes))
{
    open_ = OpenForUpdate(file_, path) && MeasureSize(file_, total_);
    if (open_ && notes_)
        pending_ = ReadPending(*notes_);
}

RunEnd InPlaceRun::Walk(ChunkRule& rule, RunObserver& observer)
{
    return WalkChunks(file_, nullptr, total_, rule, observer, notes_.get());
}

NoteCheck InPlaceRun::Check(ChunkRule& rule)
{
    return CheckNote(file_, nullptr, total_, pending_.note, rule, notes_ ? notes_->Boot() : BootId{});
}

RunEnd InPlaceRun::Finish(const NoteCheck& check, ChunkRule& rule, RunObserver& observer)
{
    return WalkChunks(file_, nullptr, total_, rule, observer, notes_.get(), &check.resume);
}

NoteCheck InPlaceRun::Describe()
{
    return CheckNoteBytes(file_, total_, pending_.note, notes_ ? notes_->Boot() : BootId{});
}

} // namespace cipher
