// The note a run keeps on its target while it rewrites it: which command,
// the file's size, and the stretch being written, with enough check data to
// tell afterwards, from the bytes alone, where a killed run stopped.
//
// Each 4 KiB page of the stretch is hashed as it was before the transform.
// Every rule is its own inverse at a fixed offset, so a page is untouched
// when its bytes hash to the note's value, and done when the transform of
// its bytes does. Everything before the stretch was done before the note
// was written; a hash over the hashes of those pages, as they were before
// the transform, lets a finish check that instead of trusting it, at no
// cost to the run, which hashes each page once. Stretches start on page
// boundaries, so the pages are the file's 4 KiB pages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cipher {

// The byte values are written into notes and must never change.
enum class NoteCommand : std::uint8_t { Invert = 0, Cycle = 1, Rc4 = 2, Xor = 3 };

// "invert", "cycle", "rc4", "xor": how the command line names them.
const char* CommandName(NoteCommand command);

inline constexpr std::int64_t NotePageSize = 4096;
// 256 pages: with its 64-bit hashes the note stays near 2 KiB, well inside
// the one block ext4 keeps a file's extended attributes in.
inline constexpr std::int64_t NoteStretchSize = 256 * NotePageSize;
inline constexpr std::uint16_t NoteFormat = 1;

// Which system start wrote a note. Writes the disk had not taken yet can be
// lost in any order when the power goes, so a note from an earlier start
// proves nothing about the bytes.
using BootId = std::array<std::uint8_t, 16>;

struct RunNote {
    NoteCommand command = NoteCommand::Invert;
    std::int64_t size = 0;
    std::int64_t start = 0;
    std::int64_t length = 0;
    BootId boot{};
    // Of the hashes of the pages before start, as they were before the
    // transform (ChainPages).
    std::uint64_t prefixHash = 0;
    // RC4: of the first keystream bytes; XOR: of the key file's first chunk;
    // 0 otherwise. A wrong password or key is known before a byte changes.
    std::uint64_t keyCheck = 0;
    // One per page of the stretch, before the transform; the last page may
    // be short.
    std::vector<std::uint64_t> pages;

    bool operator==(const RunNote&) const = default;
};

std::string EncodeNote(const RunNote& note);
// Nullopt for anything that is not a whole, consistent note of this format:
// a newer format, a damaged one or a stranger's attribute alike.
std::optional<RunNote> DecodeNote(std::string_view bytes);

// The page hash the notes use.
std::uint64_t PageHash(const std::uint8_t* bytes, std::size_t n);

} // namespace cipher
