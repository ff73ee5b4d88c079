/*
 * Fills a copy of the run's base note for one stretch and saves it, retrying with shorter
 * stretches while the store finds it too long.
 */
#include "cipher/StretchNote.h"

namespace cipher {

namespace {

NoteSaved SaveStretchNote(NoteStore& notes, const RunNote& base, const Stretch& s, std::uint64_t prefix,
                          bool sync)
{
    RunNote note = base;
    note.start = s.start;
    note.length = s.end - s.start;
    note.prefixHash = prefix;
    NotePages(note, s.hashes.data(), s.hashes.size());
    switch (notes.Save(EncodeNote(note))) {
    case NoteStore::Saved::Stored: return !sync || notes.Sync() ? NoteSaved::Stored : NoteSaved::NotDurable;
    case NoteStore::Saved::TooLong: return NoteSaved::TooLong;
    case NoteStore::Saved::Failed: break;
    }
    return NoteSaved::NotStored;
}

} // namespace

NoteSaved StoreStretchNote(NoteStore& notes, const RunNote& base, StretchPlan& plan, Stretch& s,
                           std::uint64_t prefix, bool sync)
{
    for (;;) {
        const NoteSaved saved = SaveStretchNote(notes, base, s, prefix, sync);
        // Shorten also cuts s.hashes, so the next pass encodes a smaller note: 4096 pages, then
        // 2048, down to 64. The caller must write only up to the new s.end.
        if (saved != NoteSaved::TooLong || !plan.Shorten(s))
            return saved;
    }
}

} // namespace cipher
