// The note a run keeps on its target while it rewrites it: which command,
// the file's size, and the stretch being written, with enough check data to
// tell afterwards, from the bytes alone, which of the stretch's pages a run
// cut short had done.
//
// Every rule is its own inverse at a fixed offset, so a page is untouched
// when its bytes are as the note remembers them, and done when the
// transform of its bytes is. Everything before the stretch was done, and on
// the disk, before the note was stored; a hash over the hashes of those
// pages, as they were before the transform, lets a finish check that
// instead of trusting it, at no cost to the run, which hashes each page
// once. Stretches start on page boundaries, so the pages are the file's
// 4 KiB pages.
//
// A power cut leaves each page written since the last sync old or new, in
// any mix, so the note must settle every page on its own. A 64-bit hash per
// page would fill the one 4 KiB block ext4 keeps a file's extended
// attributes in after 1 MiB, and a run syncing that often waits on the
// disk's cache flush sixteen times as often. So each page keeps a short
// tag, and each group of pages a 64-bit check over their whole hashes: the
// tags leave about one page in thirty-two that could be either, and the
// group's check tells which.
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
// The longest stretch a note covers, and the one runs use: at a few hundred
// MB/s a sync every 16 MiB comes a few times a second, and the note stays
// near 3 KiB, inside the ext4 attribute block with room for others.
inline constexpr std::int64_t NoteStretchSize = 4096 * NotePageSize;
inline constexpr int NoteTagBits = 5;
inline constexpr std::int64_t NoteGroupPages = 64;
// 2: tags and group checks. 1, which older versions wrote, kept a whole
// hash per page of a stretch of at most 1 MiB; such a note is still read.
inline constexpr std::uint16_t NoteFormat = 2;
inline constexpr std::int64_t NoteStretchSizeFormat1 = 256 * NotePageSize;

// Which system start wrote a note. Writes the disk had not taken yet can be
// lost in any order when the power goes, so a note that was not made
// durable proves nothing about the bytes after a restart.
using BootId = std::array<std::uint8_t, 16>;

struct RunNote {
    NoteCommand command = NoteCommand::Invert;
    std::int64_t size = 0;
    std::int64_t start = 0;
    std::int64_t length = 0;
    BootId boot{};
    // The bytes before start were on the disk before this note was, and
    // the note before the first byte of its stretch: it holds across a
    // restart.
    bool durable = false;
    // Of the hashes of the pages before start, as they were before the
    // transform (PrefixHash).
    std::uint64_t prefixHash = 0;
    // RC4: of the first keystream bytes; XOR: of the key file's first chunk;
    // 0 otherwise. A wrong password or key is known before a byte changes.
    std::uint64_t keyCheck = 0;
    // One per page of the stretch, before the transform: PageTag of its
    // hash, tagBits wide. The last page may be short.
    std::vector<std::uint64_t> tags;
    // GroupCheck of each NoteGroupPages pages' hashes. A note of format 1
    // has none, and its tags are the whole 64-bit hashes.
    std::vector<std::uint64_t> groups;
    int tagBits = NoteTagBits;

    bool operator==(const RunNote&) const = default;
};

// Writes format 2; the note's tags must be NoteTagBits wide.
std::string EncodeNote(const RunNote& note);
// Nullopt for anything that is not a whole, consistent note of a known
// format: a newer one, a damaged one or a stranger's attribute alike.
std::optional<RunNote> DecodeNote(std::string_view bytes);

// The page hash the notes use.
std::uint64_t PageHash(const std::uint8_t* bytes, std::size_t n);
// The tag of the page numbered page in the file (offset / NotePageSize)
// with that hash. The page's number is mixed in, so that many pages alike,
// as in a file of zeros, are no likelier to be mistaken than any others.
std::uint64_t PageTag(std::uint64_t hash, std::int64_t page, int bits);
std::uint64_t GroupCheck(const std::uint64_t* hashes, std::size_t n);
// Fills a note's tags and group checks from the hashes of its stretch's
// pages, start and length already set.
void NotePages(RunNote& note, const std::uint64_t* hashes, std::size_t n);

} // namespace cipher
