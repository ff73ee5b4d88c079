// The one chunk loop of both runs, and with it the failure rule: a failed
// read or write ends the run at that chunk's offset, a failed close at the
// last chunk's, and nothing after a failure counts as completed. The target
// is never created, truncated or extended: every chunk goes back where it
// came from, with the length it was read with.
//
// Where the target's file system keeps a note, the walk reads a stretch of
// up to NoteStretchSize ahead, stores the note of it, and only then writes
// the stretch's chunks; the note goes once the file is done and closed.
#pragma once

#include "cipher/ChunkRules.h"
#include "cipher/NoteHash.h"
#include "cipher/NoteStore.h"
#include "cipher/RunFile.h"
#include "cipher/RunObserver.h"

#include <cstdint>

namespace cipher {

// Where a finish takes over from a killed run: the rule already keyed and
// moved to at, the bytes before at proven done.
struct Resume {
    std::int64_t at = 0;
    // Over the pages before the one at is in.
    PrefixHash prefix;
    std::uint64_t keyCheck = 0;
    // When at is inside a page: that page's hash before the transform.
    std::uint64_t partPage = 0;
};

// Rewrites the first total bytes of target with rule, reading the key
// file's bytes at the same offsets when key is given; then closes target,
// then key. The observer hears the set-up, where a finish resumes, every
// chunk and the end. notes may be null: no note is kept then.
RunEnd WalkChunks(RunFile& target, RunFile* key, std::int64_t total, ChunkRule& rule, RunObserver& observer,
                  NoteStore* notes = nullptr, const Resume* resume = nullptr);

// The check an XOR note keeps of its key file: its first chunk, hashed.
// False when it cannot be read.
bool KeyFileCheck(RunFile& key, std::int64_t total, std::uint64_t& check);

} // namespace cipher
