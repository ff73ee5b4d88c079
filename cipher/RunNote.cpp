/*
 * Turns a RunNote into the byte string stored with a file and back again, and computes the tags
 * and checks it carries. NotePages fills a note from its stretch's page hashes, EncodeNote lays it
 * out with a hash over everything before it, and DecodeNote takes it apart by fixed offsets. The
 * order of the Put calls in one and the offsets in the other describe the same layout, so they
 * must change together. DecodeNote also reads format 1, which EncodeNote does not write.
 */
#include "cipher/RunNote.h"

#include "cipher/NoteHash.h"

#include <algorithm>
#include <cstring>

namespace cipher {

namespace {

constexpr char Magic[4] = {'M', 'V', 'R', 'N'};
// Magic, format, command, flags, size, start, length, boot, the two check
// values; then the page data and the hash of all that comes before.
constexpr std::size_t HeaderSize = 4 + 2 + 1 + 1 + 8 + 8 + 8 + 16 + 8 + 8;
constexpr std::uint8_t FlagDurable = 1;

// Little-endian on every platform, so a note reads the same wherever the
// file goes.
void Put(std::string& out, std::uint64_t v, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
}

std::uint64_t Get(std::string_view in, std::size_t at, int bytes)
{
    std::uint64_t v = 0;
    // The byte goes through uint8_t first, since a signed char of 0xff would widen to all ones and
    // overwrite the higher bytes. Nothing here checks bounds; the caller has measured the input.
    for (int k = 0; k < bytes; ++k)
        v |= std::uint64_t(static_cast<std::uint8_t>(in[at + k])) << (8 * k);
    return v;
}

// Rounded up to whole bytes: 3 pages need 15 bits, so 2 bytes with one bit of padding, and a full
// stretch of 4096 pages takes 2560 bytes.
std::size_t TagBytes(std::size_t pages)
{
    return (pages * NoteTagBits + 7) / 8;
}

std::size_t Groups(std::size_t pages)
{
    return (pages + NoteGroupPages - 1) / NoteGroupPages;
}

// The pages' tags, packed NoteTagBits apiece from the least significant bit
// of the first byte on.
void PutTags(std::string& out, const std::vector<std::uint64_t>& tags)
{
    // Taken before the append, as the tags begin where the text ended. The new bytes are zero, so
    // setting bits is enough and the padding stays zero.
    const std::size_t at = out.size();
    out.append(TagBytes(tags.size()), '\0');
    for (std::size_t p = 0; p < tags.size(); ++p)
        for (int b = 0; b < NoteTagBits; ++b)
            if ((tags[p] >> b) & 1) {
                // A tag may straddle two bytes: page 3 owns bits 15 to 19, the top bit of byte 1
                // and the low four of byte 2.
                const std::size_t bit = p * NoteTagBits + static_cast<std::size_t>(b);
                out[at + bit / 8] = static_cast<char>(out[at + bit / 8] | (1 << (bit % 8)));
            }
}

// Reads TagBytes(pages) bytes from at without a bounds check, so the caller compares the length
// first.
bool GetTags(std::string_view in, std::size_t at, std::size_t pages, std::vector<std::uint64_t>& tags)
{
    tags.assign(pages, 0);
    const std::size_t bits = pages * NoteTagBits;
    for (std::size_t bit = 0; bit < TagBytes(pages) * 8; ++bit) {
        const bool set = (static_cast<std::uint8_t>(in[at + bit / 8]) >> (bit % 8)) & 1;
        if (bit >= bits) {
            // The padding of the last byte is zero in a note of ours.
            if (set)
                return false;
        } else if (set) {
            tags[bit / NoteTagBits] |= std::uint64_t{1} << (bit % NoteTagBits);
        }
    }
    return true;
}

} // namespace

const char* CommandName(NoteCommand command)
{
    switch (command) {
    case NoteCommand::Invert: return "invert";
    case NoteCommand::Cycle: return "cycle";
    case NoteCommand::Rc4: return "rc4";
    // Xor shares the return after the switch, which also serves a value outside the enum.
    case NoteCommand::Xor: break;
    }
    return "xor";
}

std::uint64_t PageHash(const std::uint8_t* bytes, std::size_t n)
{
    return FastHash(bytes, n);
}

std::uint64_t PageTag(std::uint64_t hash, std::int64_t page, int bits)
{
    // Format 1 notes have tagBits 64: their tag is the plain hash, without the page's number mixed
    // in.
    if (bits >= 64)
        return hash;
    // SplitMix64's finalizer: every bit of the hash and the page's number
    // moves every bit of the tag.
    std::uint64_t z = hash ^ (static_cast<std::uint64_t>(page) * 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    z ^= z >> 31;
    // Keeps the top bits: for 5 the shift is 59 and the tag lies between 0 and 31. A width of 0
    // would shift by 64, which is undefined.
    return z >> (64 - bits);
}

std::uint64_t GroupCheck(const std::uint64_t* hashes, std::size_t n)
{
    PrefixHash chain;
    chain.AddPages(hashes, n);
    return chain.Digest();
}

void NotePages(RunNote& note, const std::uint64_t* hashes, std::size_t n)
{
    note.tagBits = NoteTagBits;
    note.tags.resize(n);
    const std::int64_t first = note.start / NotePageSize;
    for (std::size_t p = 0; p < n; ++p)
        note.tags[p] = PageTag(hashes[p], first + static_cast<std::int64_t>(p), NoteTagBits);
    note.groups.clear();
    // The last group may be short: 130 pages give groups of 64, 64 and 2.
    for (std::size_t g = 0; g < n; g += NoteGroupPages)
        note.groups.push_back(GroupCheck(hashes + g, std::min<std::size_t>(NoteGroupPages, n - g)));
}

std::string EncodeNote(const RunNote& note)
{
    std::string out;
    // Written once per stretch: one allocation, not one per doubling.
    out.reserve(HeaderSize + TagBytes(note.tags.size()) + 8 * note.groups.size() + 8);
    out.append(Magic, sizeof Magic);
    Put(out, NoteFormat, 2);
    Put(out, static_cast<std::uint8_t>(note.command), 1);
    Put(out, note.durable ? FlagDurable : 0, 1);
    Put(out, static_cast<std::uint64_t>(note.size), 8);
    Put(out, static_cast<std::uint64_t>(note.start), 8);
    Put(out, static_cast<std::uint64_t>(note.length), 8);
    out.append(reinterpret_cast<const char*>(note.boot.data()), note.boot.size());
    Put(out, note.prefixHash, 8);
    Put(out, note.keyCheck, 8);
    PutTags(out, note.tags);
    for (const std::uint64_t g : note.groups)
        Put(out, g, 8);
    // Size and hash are taken before Put appends, so the hash covers all bytes but its own eight.
    Put(out, XXH3_64bits(out.data(), out.size()), 8);
    return out;
}

std::optional<RunNote> DecodeNote(std::string_view in)
{
    if (in.size() < HeaderSize + 8 || std::memcmp(in.data(), Magic, sizeof Magic) != 0)
        return std::nullopt;
    const std::uint64_t format = Get(in, 4, 2);
    if (format != 1 && format != NoteFormat)
        return std::nullopt;
    const std::size_t body = in.size() - 8;
    if (Get(in, body, 8) != XXH3_64bits(in.data(), body))
        return std::nullopt;
    RunNote note;
    const std::uint64_t command = Get(in, 6, 1);
    const std::uint64_t flags = Get(in, 7, 1);
    // An unknown command or flag bit is refused, not ignored, and the command is checked before
    // its cast to the enum.
    if (command > static_cast<std::uint8_t>(NoteCommand::Xor) || (flags & ~std::uint64_t{FlagDurable}) != 0 ||
        (format == 1 && flags != 0))
        return std::nullopt;
    note.command = static_cast<NoteCommand>(command);
    note.durable = (flags & FlagDurable) != 0;
    const std::uint64_t size = Get(in, 8, 8);
    const std::uint64_t start = Get(in, 16, 8);
    const std::uint64_t length = Get(in, 24, 8);
    const std::int64_t most = format == 1 ? NoteStretchSizeFormat1 : NoteStretchSize;
    // Each limit is checked on its own first, so no sum below can wrap.
    if (size > std::uint64_t(INT64_MAX) || length == 0 || length > std::uint64_t(most) || start > size ||
        length > size - start)
        return std::nullopt;
    note.size = static_cast<std::int64_t>(size);
    note.start = static_cast<std::int64_t>(start);
    note.length = static_cast<std::int64_t>(length);
    std::memcpy(note.boot.data(), in.data() + 32, note.boot.size());
    note.prefixHash = Get(in, 48, 8);
    note.keyCheck = Get(in, 56, 8);
    // A short last page counts as a page: a length of 4097 gives 2.
    const auto pages = static_cast<std::size_t>((note.length + NotePageSize - 1) / NotePageSize);
    if (format == 1) {
        if (body - HeaderSize != 8 * pages)
            return std::nullopt;
        note.tagBits = 64;
        for (std::size_t k = 0; k < pages; ++k)
            note.tags.push_back(Get(in, HeaderSize + 8 * k, 8));
        return note;
    }
    // The exact length is compared before GetTags runs, which keeps its reads and those of the
    // groups below inside the input. Format 2 also demands a start on a page boundary, since tags
    // are numbered by start / NotePageSize.
    if (note.start % NotePageSize != 0 || body - HeaderSize != TagBytes(pages) + 8 * Groups(pages) ||
        !GetTags(in, HeaderSize, pages, note.tags))
        return std::nullopt;
    for (std::size_t g = 0; g < Groups(pages); ++g)
        note.groups.push_back(Get(in, HeaderSize + TagBytes(pages) + 8 * g, 8));
    return note;
}

} // namespace cipher
