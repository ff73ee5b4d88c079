// The one chunk loop of both runs, and with it the failure rule: a failed
// read or write ends the run at that chunk's offset, a failed close at the
// last chunk's, and nothing after a failure counts as completed. The target
// is never created, truncated or extended: every chunk goes back where it
// came from, with the length it was read with.
//
// Where the target's file system keeps a note, the walk reads a stretch of
// up to RunNoteStretch() ahead, makes every byte written before it durable,
// stores the note of it, durable too, and only then writes the stretch's
// chunks. A store with no room for so long a note gets the notes of shorter
// stretches; a note that cannot be stored or made durable at all ends the
// run before its stretch. The end of a run is reported only once its bytes are durable, and
// the note stays: its owner removes it once the end has been said, so that
// a power cut before a user saw "Cipher completed" leaves a note that
// finishes with nothing to do, not a whole file he would run again and
// undo. At no point can a power cut leave pages changed that the note on
// the disk does not cover.
// Where no note can be kept (notes is null: the front end has said so
// before the run), the walk still syncs at the same intervals and before it
// reports the end.
#pragma once

#include "cipher/ChunkRules.h"
#include "cipher/NoteHash.h"
#include "cipher/NoteStore.h"
#include "cipher/RunFile.h"
#include "cipher/RunObserver.h"

#include <cstdint>
#include <vector>

namespace cipher {

// Where a finish takes over from a run cut short: the rule already keyed
// and moved to the page at is in, the bytes before at proven done.
struct Resume {
    // The first byte not done.
    std::int64_t at = 0;
    // Where the note's stretch starts: the bytes from there to at are done,
    // but may be so only in the system's cache. After a sync that failed,
    // Linux keeps the pages it could not write as if they were written,
    // and a finish in the same boot reads them back as done while the
    // disk may hold their old bytes; so a finish writes them again, as
    // they are, for its own syncs to carry to the disk.
    std::int64_t stretchStart = 0;
    // Over the pages before the one at is in.
    PrefixHash prefix;
    std::uint64_t keyCheck = 0;
    // The rest of the note's stretch, from the page at is in: each page's
    // hash before the transform, and how many of its bytes are done. After
    // a power cut, done and untouched pages come in any mix; after a kill,
    // a page may be done part-way.
    std::vector<std::uint64_t> pages;
    std::vector<std::int32_t> doneBytes;
};

// Rewrites the first total bytes of target with rule, reading the key
// file's bytes at the same offsets when key is given; then closes target,
// then key, and leaves the note in notes. The observer hears the set-up,
// where a finish resumes, every chunk and the end. notes may be null: no
// note is kept then.
RunEnd WalkChunks(RunFile& target, RunFile* key, std::int64_t total, ChunkRule& rule, RunObserver& observer,
                  NoteStore* notes = nullptr, const Resume* resume = nullptr);

// The check an XOR note keeps of its key file: its first chunk, hashed.
// False when it cannot be read.
bool KeyFileCheck(RunFile& key, std::int64_t total, std::uint64_t& check);

} // namespace cipher
