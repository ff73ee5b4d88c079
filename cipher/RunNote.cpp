#include "cipher/RunNote.h"

#include "cipher/NoteHash.h"

#include <cstring>

namespace cipher {

namespace {

constexpr char Magic[4] = {'M', 'V', 'R', 'N'};
// Magic, format, command, a zero byte, size, start, length, boot, the two
// check values; then the page hashes and the hash of all that comes before.
constexpr std::size_t HeaderSize = 4 + 2 + 1 + 1 + 8 + 8 + 8 + 16 + 8 + 8;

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
    for (int k = 0; k < bytes; ++k)
        v |= std::uint64_t(static_cast<std::uint8_t>(in[at + k])) << (8 * k);
    return v;
}

} // namespace

const char* CommandName(NoteCommand command)
{
    switch (command) {
    case NoteCommand::Invert: return "invert";
    case NoteCommand::Cycle: return "cycle";
    case NoteCommand::Rc4: return "rc4";
    case NoteCommand::Xor: break;
    }
    return "xor";
}

std::uint64_t PageHash(const std::uint8_t* bytes, std::size_t n)
{
    return FastHash(bytes, n);
}

std::string EncodeNote(const RunNote& note)
{
    std::string out;
    // Written once per stretch: one allocation, not one per doubling.
    out.reserve(sizeof Magic + 4 + 3 * 8 + note.boot.size() + 2 * 8 + 8 * note.pages.size() + 8);
    out.append(Magic, sizeof Magic);
    Put(out, NoteFormat, 2);
    Put(out, static_cast<std::uint8_t>(note.command), 1);
    Put(out, 0, 1);
    Put(out, static_cast<std::uint64_t>(note.size), 8);
    Put(out, static_cast<std::uint64_t>(note.start), 8);
    Put(out, static_cast<std::uint64_t>(note.length), 8);
    out.append(reinterpret_cast<const char*>(note.boot.data()), note.boot.size());
    Put(out, note.prefixHash, 8);
    Put(out, note.keyCheck, 8);
    for (const std::uint64_t h : note.pages)
        Put(out, h, 8);
    Put(out, XXH3_64bits(out.data(), out.size()), 8);
    return out;
}

std::optional<RunNote> DecodeNote(std::string_view in)
{
    if (in.size() < HeaderSize + 8 || std::memcmp(in.data(), Magic, sizeof Magic) != 0 ||
        Get(in, 4, 2) != NoteFormat || (in.size() - HeaderSize) % 8 != 0)
        return std::nullopt;
    const std::size_t body = in.size() - 8;
    if (Get(in, body, 8) != XXH3_64bits(in.data(), body))
        return std::nullopt;
    RunNote note;
    const std::uint64_t command = Get(in, 6, 1);
    if (command > static_cast<std::uint8_t>(NoteCommand::Xor) || Get(in, 7, 1) != 0)
        return std::nullopt;
    note.command = static_cast<NoteCommand>(command);
    const std::uint64_t size = Get(in, 8, 8);
    const std::uint64_t start = Get(in, 16, 8);
    const std::uint64_t length = Get(in, 24, 8);
    // Each limit is checked on its own first, so no sum below can wrap.
    if (size > std::uint64_t(INT64_MAX) || length == 0 || length > std::uint64_t(NoteStretchSize) ||
        start > size || length > size - start)
        return std::nullopt;
    note.size = static_cast<std::int64_t>(size);
    note.start = static_cast<std::int64_t>(start);
    note.length = static_cast<std::int64_t>(length);
    std::memcpy(note.boot.data(), in.data() + 32, note.boot.size());
    note.prefixHash = Get(in, 48, 8);
    note.keyCheck = Get(in, 56, 8);
    const std::size_t pages = (body - HeaderSize) / 8;
    if (pages != static_cast<std::size_t>((note.length + NotePageSize - 1) / NotePageSize))
        return std::nullopt;
    for (std::size_t k = 0; k < pages; ++k)
        note.pages.push_back(Get(in, HeaderSize + 8 * k, 8));
    return note;
}

} // namespace cipher
