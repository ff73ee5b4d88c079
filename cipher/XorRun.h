// The run behind XOR: the target rewritten in place with the bytes of a key
// file at the same offsets.
#pragma once

#include "cipher/NoteCheck.h"
#include "cipher/NoteStore.h"
#include "cipher/RunFile.h"
#include "cipher/RunObserver.h"
#include "cipher/SameFile.h"
#include "cipher/ChunkRules.h"

#include <cstdint>
#include <memory>
#include <string>

namespace cipher {

class XorRun {
public:
    // Opens and checks in this order, stopping at the first refusal: the
    // target opens, the key file opens, they are not one file, both can be
    // measured, the key is at least as long as the target.
    XorRun(const std::string& targetPath, const std::string& keyPath);
    XorRun(const std::string& targetPath, const std::string& keyPath, std::unique_ptr<NoteStore> notes);
    // Whatever is still open closes here, the target first. A front end
    // shows a refusal while the files are still held, then lets the run go.
    // A completed run's note goes here too, once the front end has said how
    // it ended: a power cut before that leaves the note, which finishes with
    // nothing to do.
    ~XorRun();
    XorRun(const XorRun&) = delete;
    XorRun& operator=(const XorRun&) = delete;

    // Null when the run may start, else the message that says why not.
    // Neither file has been written then.
    const char* Refusal() const { return refusal_; }
    // The refusal is that another run holds the target or the key file.
    bool Busy() const { return busy_; }

    std::int64_t Size() const { return targetSize_; }
    // The files opened, as far as they were.
    std::optional<FileIdentity> TargetIdentity() const { return target_ ? IdentityOf(*target_) : std::nullopt; }
    std::optional<FileIdentity> KeyIdentity() const { return key_ ? IdentityOf(*key_) : std::nullopt; }
    // Read once the target opened.
    const PendingNote& Pending() const { return pending_; }
    // False where no note can be kept for the file: a run cut short could
    // not be finished, which the user is told before the run. True while
    // notes are switched off.
    bool KeepsNotes() const { return !notes_ || notes_->Keeps(); }
    // As InPlaceRun::DropNote.
    bool DropNote();
    // Removes a completed run's note now, once its end is before the
    // user's eyes, rather than when the run goes: a front end whose box
    // may stay open for hours, and be killed there, leaves no note.
    void LetNoteGo();

    // Rewrites the target, then closes both files. Only once, only
    // without a refusal, and only when no note is pending.
    RunEnd Walk(RunObserver& observer);

    // Where the pending note's run stopped, the key file checked first.
    NoteCheck Check();
    // Rewrites the target from a proven boundary to its end.
    RunEnd Finish(const NoteCheck& check, RunObserver& observer);
    // What can be told of the pending note without the key file.
    NoteCheck Describe();

private:
    // ownStore: the store is made here, for the target once open.
    const char* Open(const std::string& targetPath, const std::string& keyPath, bool ownStore);

    std::unique_ptr<SystemFile> target_;
    std::unique_ptr<SystemFile> key_;
    std::unique_ptr<NoteStore> notes_;
    bool busy_ = false;
    // The store the walk writes notes to: none where none can be kept.
    NoteStore* WalkNotes() const { return notes_ && notes_->Keeps() ? notes_.get() : nullptr; }
    PendingNote pending_;
    XorRule rule_;
    std::int64_t targetSize_ = 0;
    const char* refusal_ = nullptr;
    bool completed_ = false;
};

} // namespace cipher
