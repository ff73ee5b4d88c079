// Telling from a file's bytes where the run its note describes stopped.
// The note alone is never trusted: the bytes before its stretch must hash
// as the run wrote them, and each page of the stretch must be either as it
// was or transformed, done pages first. A write cut short inside a page is
// settled byte by byte within that page.
#pragma once

#include "cipher/ChunkRules.h"
#include "cipher/ChunkWalk.h"
#include "cipher/NoteStore.h"
#include "cipher/RunFile.h"
#include "cipher/RunNote.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cipher {

struct NoteCheck {
    enum class Verdict {
        // The bytes prove the run stopped at resume.at.
        Proven,
        // A note of another command; nothing was read.
        OtherCommand,
        // The password or key file is not the run's.
        WrongKey,
        // The bytes, the note or the machine's restart leave the boundary
        // unproven.
        CannotTell,
        // All that can be checked without the password or key file agrees;
        // resume.at is where the untouched bytes begin.
        NeedsKey,
    };
    Verdict verdict = Verdict::CannotTell;
    Resume resume;
    // For CannotTell: why, in a user's words.
    const char* why = nullptr;
};

inline constexpr const char* WhyUnknownNote = "its note is of an unknown format or damaged";
inline constexpr const char* WhyRestarted = "the system has restarted since, and writes may have been lost";
inline constexpr const char* WhySize = "the file's size has changed";
inline constexpr const char* WhyBytes = "the file's bytes agree with neither state";
inline constexpr const char* WhyUnreadable = "the file could not be read";

// note: the decoded note, or nullopt for stored bytes that were no note.
// rule is keyed here and, for Proven, left moved on to resume.at; for any
// other verdict it is forgotten. key: the key file for XOR, else null.
// boot: the system start now.
NoteCheck CheckNote(RunFile& target, RunFile* key, std::int64_t size, const std::optional<RunNote>& note,
                    ChunkRule& rule, const BootId& boot);

// The same without the run's secret, for telling a user what a note says:
// Invert and Cycle are proven or not; RC4 and XOR at best NeedsKey. Nothing
// is written.
NoteCheck CheckNoteBytes(RunFile& target, std::int64_t size, const std::optional<RunNote>& note,
                         const BootId& boot);

// A file's note as a user asks after it, the file opened for reading only.
struct NoteStatus {
    // False when the file cannot be opened or measured.
    bool opened = false;
    // Another run holds the file: its note, if any, is that run's own.
    bool busy = false;
    std::int64_t size = 0;
    PendingNote pending;
    // When a note is present.
    NoteCheck check;
    // Where the note was found, as NoteStore::Place says it.
    std::string place;
};
NoteStatus ExamineNote(const std::string& path);

// Drops a file's note, holding the file as a run would, so that the note
// of a run still going is never taken from under it.
enum class Forgot { Dropped, Busy, Failed };
Forgot ForgetNote(const std::string& path);

} // namespace cipher
