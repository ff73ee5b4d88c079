#include "cipher/InPlaceRun.h"

#include "cipher/ChunkWalk.h"
#include "cipher/FileStreams.h"

namespace cipher {

PendingNote ReadPending(NoteStore& notes)
{
    PendingNote pending;
    std::string bytes;
    switch (notes.Load(bytes)) {
    case NoteStore::Read::None: break;
    case NoteStore::Read::Found:
        pending.present = true;
        pending.note = DecodeNote(bytes);
        break;
    case NoteStore::Read::Failed:
        // A note that may be there and cannot be read still stops another
        // command: guessing there is none could transform a byte twice.
        pending.present = true;
        break;
    }
    return pending;
}

InPlaceRun::InPlaceRun(const std::string& path)
    : InPlaceRun(path, NoteStoreFor(path))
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

} // namespace cipher
