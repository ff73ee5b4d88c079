// The note step of a run: the note of the stretch it is about to write,
// stored and made durable before any byte of that stretch goes out.
#pragma once

#include "cipher/NoteStore.h"
#include "cipher/RunNote.h"
#include "cipher/StretchPlan.h"

#include <cstdint>

namespace cipher {

enum class NoteSaved {
    Stored,
    // The store has no room for a note of this stretch; a shorter one's
    // may fit.
    TooLong,
    NotStored,
    // Stored, but the system could not make it durable.
    NotDurable,
};

// Stores the note of s, over base's command, size, boot and key check, made
// durable when the run syncs; prefix: PrefixHash's digest of the pages
// before s. Where the store has too little room (a small volume's
// attribute block, or one other programs share), s and the plan's
// stretches after it are shortened until the note fits; TooLong only once
// s is as short as it may be.
NoteSaved StoreStretchNote(NoteStore& notes, const RunNote& base, StretchPlan& plan, Stretch& s,
                           std::uint64_t prefix, bool sync);

} // namespace cipher
