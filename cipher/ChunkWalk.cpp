#include "cipher/ChunkWalk.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace cipher {

namespace {

// Whether the file still reaches end, for a chunk read a while ago: writing
// it back into a file shortened since would extend the file again. One
// system call per chunk, as reading it just before would be.
bool StillReaches(RunFile& file, std::int64_t end)
{
    std::int64_t size = 0;
    return file.Size(size) && size >= end;
}

// Reads the stretch of want bytes at start: whole chunks up to the first
// that cannot be read, whose offset goes to failedAt. A system call can
// cost as much as hashing a whole chunk's pages, and a stretch is sixteen
// chunks, so the stretch is asked for in one read; only one that fails is
// read again a chunk at a time, to find the chunk the run fails at.
std::int64_t ReadStretch(RunFile& file, std::int64_t start, std::int64_t want, char* buffer, std::int64_t& failedAt)
{
    failedAt = -1;
    if (file.ReadAt(start, buffer, want))
        return want;
    std::int64_t length = 0;
    while (length < want) {
        const std::int64_t n = std::min(ChunkSize, want - length);
        if (!file.ReadAt(start + length, buffer + length, n)) {
            failedAt = start + length;
            break;
        }
        length += n;
    }
    return length;
}

// Hashes each page of a stretch read ahead into pages, when given, and
// transforms it with inPlace, when given, right after, while it is still in
// the processor's nearest cache: the stretch then passes through the cache
// once before its writes instead of twice. Bytes before from are done
// already and are left as they are.
void PreparePages(char* stretch, std::int64_t start, std::int64_t length, std::int64_t from,
                  std::vector<std::uint64_t>* pages, ChunkRule* inPlace)
{
    for (std::int64_t p = 0; p < length; p += NotePageSize) {
        auto* page = reinterpret_cast<std::uint8_t*>(stretch + p);
        const std::int64_t n = std::min(NotePageSize, length - p);
        if (pages)
            pages->push_back(PageHash(page, static_cast<std::size_t>(n)));
        const std::int64_t skip = std::clamp<std::int64_t>(from - (start + p), 0, n);
        if (inPlace && skip < n)
            inPlace->Apply(page + skip, nullptr, static_cast<std::size_t>(n - skip));
    }
}

} // namespace

bool KeyFileCheck(RunFile& key, std::int64_t total, std::uint64_t& check)
{
    const std::int64_t n = std::min(total, ChunkSize);
    const auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(std::max<std::int64_t>(n, 1)));
    if (!key.ReadAt(0, buffer.get(), n))
        return false;
    check = XXH3_64bits(buffer.get(), static_cast<std::size_t>(n));
    return true;
}

RunEnd WalkChunks(RunFile& target, RunFile* key, std::int64_t total, ChunkRule& rule, RunObserver& observer,
                  NoteStore* notes, const Resume* resume)
{
    observer.SetUp(total);
    std::int64_t done = 0;
    RunNote note;
    note.command = rule.Command();
    note.size = total;
    PrefixHash prefix;
    if (resume) {
        done = resume->at;
        prefix = resume->prefix;
        note.keyCheck = resume->keyCheck;
        observer.Resumed(done);
    } else {
        rule.Key();
        note.keyCheck = rule.KeyCheck();
    }
    if (notes) {
        note.boot = notes->Boot();
        if (key && !resume && !KeyFileCheck(*key, total, note.keyCheck))
            notes = nullptr;
    }

    // The stretch is read whole before its note is stored, so it is the
    // one buffer that grows with notes: 1 MiB, whatever the file's size.
    const std::int64_t stretchSize = notes ? NoteStretchSize : ChunkSize;
    const bool readAhead = stretchSize > ChunkSize;
    // A rule with no key transforms a stretch read ahead as soon as it is
    // hashed; XOR reads its key just before each write, so that a key cut
    // during the run fails the run at that chunk.
    ChunkRule* const transformOnRead = readAhead && !key ? &rule : nullptr;
    const auto buffer = std::make_unique<char[]>(stretchSize);
    const auto keyBuffer = key ? std::make_unique<char[]>(ChunkSize) : nullptr;
    std::int64_t chunk = ChunkSize;
    std::int64_t failedAt = -1;
    // A finish starts with its note already in place.
    bool noteStored = resume != nullptr;
    while (done < total && failedAt < 0) {
        // A chunk that cannot be read ends the stretch, and the run fails
        // there once the chunks before it are written. A noted stretch
        // starts on a page boundary, the start of a finish that resumes
        // inside a page included.
        const std::int64_t start = readAhead ? done - done % NotePageSize : done;
        const std::int64_t want = std::min(stretchSize, total - start);
        std::int64_t readFailedAt = -1;
        std::int64_t length = 0;
        if (readAhead) {
            length = ReadStretch(target, start, want, buffer.get(), readFailedAt);
            note.pages.clear();
            PreparePages(buffer.get(), start, length, done, notes ? &note.pages : nullptr, transformOnRead);
        } else if (target.ReadAt(start, buffer.get(), want)) {
            length = want;
        } else {
            readFailedAt = start;
        }

        if (notes && length > 0) {
            note.start = start;
            note.length = length;
            note.prefixHash = prefix.Digest();
            // Its first bytes are done already; the note wants the page as
            // it was.
            if (start < done)
                note.pages.front() = resume->partPage;
            if (notes->Save(EncodeNote(note))) {
                noteStored = true;
            } else if (noteStored) {
                // The note in place still tells the truth up to this
                // stretch; writing on past it would make it lie.
                failedAt = done;
                break;
            } else {
                // A file system that keeps no note: the run goes on as it
                // would without notes.
                notes = nullptr;
            }
        }

        for (std::int64_t off = done - start; off < length; off += chunk) {
            chunk = std::min(ChunkSize, length - off);
            char* bytes = buffer.get() + off;
            if (key && !key->ReadAt(done, keyBuffer.get(), chunk)) {
                failedAt = done;
                break;
            }
            if (!transformOnRead)
                rule.Apply(reinterpret_cast<std::uint8_t*>(bytes),
                           reinterpret_cast<const std::uint8_t*>(keyBuffer.get()), static_cast<std::size_t>(chunk));
            // A chunk read with its stretch may have been cut off the file
            // since; the walk without notes reads each chunk just before.
            if ((readAhead && !StillReaches(target, done + chunk)) ||
                !target.WriteAt(done, bytes, chunk)) {
                failedAt = done;
                break;
            }
            done += chunk;
            observer.Advanced(done);
        }
        if (failedAt < 0 && readFailedAt >= 0)
            failedAt = readFailedAt;
        if (notes && failedAt < 0)
            prefix.AddPages(note.pages.data(), note.pages.size());
    }

    // A close that fails may have lost the last chunk written.
    if (!target.Close() && failedAt < 0)
        failedAt = done - std::min(done, chunk);
    if (key)
        key->Close();
    rule.Forget();
    if (failedAt < 0 && noteStored && notes)
        notes->Remove();

    const RunEnd end{total, failedAt};
    observer.Ended(end);
    return end;
}

} // namespace cipher
