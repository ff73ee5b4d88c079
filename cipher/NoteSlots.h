// A note kept in a file of its own (a Windows stream, or a note file beside
// the target) is written like any file, and a process killed or a power cut
// part-way through rewriting it would leave no note at all, and a file
// nobody could finish. So such a file holds two slots and each note goes
// into the one the last note is not in, numbered and hashed as a whole: a
// slot cut short fails its hash, and the other still holds the last note,
// which stays true until the new one is complete, since no byte of the new
// stretch is written before that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace cipher {

// Each slot starts on a page of its own, so that no write to one can tear
// the other.
inline constexpr std::size_t NoteSlotSize = 4096;
// The most a slot's payload may hold: its number, length and hash take the
// rest.
inline constexpr std::size_t NoteSlotMost = NoteSlotSize - 12 - 8;

struct NoteSlot {
    std::uint64_t number = 0;
    std::string payload;
};

// The bytes of slot number, which goes at SlotOffset(number). payload must
// be 1 to NoteSlotMost bytes long.
std::string EncodeNoteSlot(std::uint64_t number, const std::string& payload);
inline std::size_t NoteSlotOffset(std::uint64_t number)
{
    return static_cast<std::size_t>(number % 2) * NoteSlotSize;
}
// The newer of the whole slots among the first have bytes of a slot file.
std::optional<NoteSlot> NewestNoteSlot(const char* bytes, std::size_t have);

// A note file's slot names the target its note belongs to: the name's
// length in two bytes, the name, the note.
std::string NamedNote(const std::string& name, const std::string& note);
// The note of a payload that names name; false for any other.
bool NoteNamed(const std::string& payload, const std::string& name, std::string& note);
// The note of the newest whole slot of a note file's first have bytes, and
// its number, when that slot names name. None whole means the first note
// never reached the disk whole, so no byte of the target was written after
// it; a slot of another name is another file's note, whose name shares the
// file's name.
bool NewestNoteNamed(const char* bytes, std::size_t have, const std::string& name, std::string& note,
                     std::uint64_t& number);

} // namespace cipher
