// The run behind Invert, Cycle and RC4: one file rewritten in place.
#pragma once

#include "cipher/ChunkRules.h"
#include "cipher/NoteCheck.h"
#include "cipher/NoteStore.h"
#include "cipher/RunFile.h"
#include "cipher/RunObserver.h"
#include "cipher/SameFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cipher {

class InPlaceRun {
public:
    // Opens the file for update, measures it and reads its note.
    explicit InPlaceRun(const std::string& path);
    InPlaceRun(const std::string& path, std::unique_ptr<NoteStore> notes);
    // The same over a file already open; null for one that could not be.
    InPlaceRun(std::unique_ptr<RunFile> file, std::unique_ptr<NoteStore> notes);
    // A completed run's note goes here, once the front end holding the run
    // has said how it ended: a power cut before that leaves the note, which
    // finishes with nothing to do, and never a whole file that reads as
    // never run.
    ~InPlaceRun();
    InPlaceRun(const InPlaceRun&) = delete;
    InPlaceRun& operator=(const InPlaceRun&) = delete;

    // False when the file cannot be opened or measured: MsgCannotLoad, and
    // the file is untouched.
    bool IsOpen() const { return open_; }
    // Not open because another run holds the file: MsgBusy.
    bool Busy() const { return busy_; }
    // The file opened, when opened by path.
    const std::optional<FileIdentity>& Identity() const { return identity_; }
    std::int64_t Size() const { return total_; }
    const PendingNote& Pending() const { return pending_; }
    // False where no note can be kept for the file: a run cut short could
    // not be finished, which the user is told before the run. True while
    // notes are switched off.
    bool KeepsNotes() const { return !notes_ || notes_->Keeps(); }
    // Removes the pending note, with nothing rewritten: that of a run its
    // bytes show completed, or one the user chose to forget. False when it
    // could not be removed for good.
    bool DropNote();
    // Removes a completed run's note now, once its end is before the
    // user's eyes, rather than when the run goes: a front end whose box
    // may stay open for hours, and be killed there, leaves no note.
    void LetNoteGo();

    // Rewrites the whole file, then closes it. Only once, only when open,
    // and only when no note is pending.
    RunEnd Walk(ChunkRule& rule, RunObserver& observer);

    // Where the pending note's run stopped, with rule keyed for Finish when
    // the bytes prove it.
    NoteCheck Check(ChunkRule& rule);
    // Rewrites the file from a proven boundary to its end, then closes it.
    RunEnd Finish(const NoteCheck& check, ChunkRule& rule, RunObserver& observer);
    // What can be told of the pending note without the run's secret.
    NoteCheck Describe();

private:
    void Start(std::unique_ptr<RunFile> file, std::unique_ptr<NoteStore> notes);
    // The file at path opened and held for this run; null when it cannot
    // be, busy_ when another run holds it.
    std::unique_ptr<SystemFile> OpenHeld(const std::string& path);

    std::unique_ptr<RunFile> file_;
    std::unique_ptr<NoteStore> notes_;
    // The store the walk writes notes to: none where none can be kept.
    NoteStore* WalkNotes() const { return notes_ && notes_->Keeps() ? notes_.get() : nullptr; }
    std::int64_t total_ = 0;
    bool open_ = false;
    bool busy_ = false;
    std::optional<FileIdentity> identity_;
    bool completed_ = false;
    PendingNote pending_;
};

} // namespace cipher
