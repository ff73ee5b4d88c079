// Where a run keeps its note: in the target's own metadata where its file
// system keeps any (on Linux an extended attribute, on Windows a stream),
// else in a small hidden file beside it; tests put a fake in its place.
#pragma once

#include "cipher/RunNote.h"

#include <memory>
#include <optional>
#include <string>

namespace cipher {

class SystemFile;

class NoteStore {
public:
    virtual ~NoteStore() = default;

    enum class Read { None, Found, Failed };
    // Found: bytes hold the stored note, which may still be no valid note.
    // None: the target carries no note, or its file system keeps none.
    virtual Read Load(std::string& bytes) = 0;
    enum class Saved {
        Stored,
        // The store has no room for a note this long; a shorter one may fit.
        TooLong,
        // Not stored, for any other reason.
        Failed,
    };
    virtual Saved Save(const std::string& bytes) = 0;
    // True when no note is left, including when there was none.
    virtual bool Remove() = 0;
    // Makes the last Save or Remove durable: on the disk, with every change
    // before it, before it returns. A run writes the stretch a note
    // describes only once the note would outlive a power cut. False when
    // the system reports that it may not be.
    virtual bool Sync() = 0;
    // The current system start; all zeros when it cannot be told.
    virtual BootId Boot() = 0;
    // Where the notes go, in a user's words ("in its attribute ..."); empty
    // where none can be kept at all: a run there cannot be finished if it
    // is cut short, and the user is told so before it starts.
    virtual std::string Place() const = 0;
    bool Keeps() const { return !Place().empty(); }
};

// The store of the file at path on this platform.
std::unique_ptr<NoteStore> NoteStoreFor(const std::string& path);
// The same for a file a run holds open: where the platform allows, the
// note goes to that file whatever becomes of its name, from its opening to
// the note's removal after the run has closed it.
std::unique_ptr<NoteStore> NoteStoreFor(const std::string& path, const SystemFile& file);

// Runs keep notes unless this was turned off. The programs never turn it
// off; a benchmark does, to weigh what the notes cost against the same runs
// without them.
void KeepNotes(bool keep);
// The store a new run of the file at path, open as file, uses:
// NoteStoreFor's, or none while notes are off.
std::unique_ptr<NoteStore> RunNoteStore(const std::string& path, const SystemFile& file);

// True when the file at path is one a run would rewrite (it opens, and has
// bytes) but no note can be kept for it: a run cut short there could not be
// finished, and the front ends say so before they ask to go on. False
// while notes are switched off.
bool NoNoteKeptFor(const std::string& path);

// Runs make what they write durable at each stretch's end and before they
// report how they ended, unless this was turned off. Notes written without
// it are not trusted after a restart.
void SyncRuns(bool sync);
bool RunsSync();

// The stretch each note covers and a run syncs after: NoteStretchSize,
// unless a test asks for a shorter one, a multiple of NotePageSize.
void SetNoteStretch(std::int64_t bytes);
std::int64_t RunNoteStretch();

// What a target's note, if any, says before a run starts.
struct PendingNote {
    // The target carries a note: the run left part-way must be finished or
    // the note forgotten before another starts.
    bool present = false;
    // nullopt for a note that could not be read as one.
    std::optional<RunNote> note;
};

PendingNote ReadPending(NoteStore& notes);

// Removes the note of a run whose end has been said, and makes the removal
// durable where runs sync. Best effort: the bytes are durable already, and
// a note that outlives a power cut only finishes with nothing to do.
void RemoveEndedNote(NoteStore& notes);

} // namespace cipher
