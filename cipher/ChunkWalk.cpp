#include "cipher/ChunkWalk.h"

#include <algorithm>
#include <memory>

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
    const auto buffer = std::make_unique<char[]>(stretchSize);
    const auto keyBuffer = key ? std::make_unique<char[]>(ChunkSize) : nullptr;
    std::int64_t chunk = ChunkSize;
    std::int64_t failedAt = -1;
    // A finish starts with its note already in place.
    bool noteStored = resume != nullptr;
    while (done < total && failedAt < 0) {
        // Read the stretch a chunk at a time; a chunk that cannot be read
        // ends the stretch, and the run fails there once the chunks before
        // it are written. A noted stretch starts on a page boundary, the
        // start of a finish that resumes inside a page included.
        const std::int64_t start = notes ? done - done % NotePageSize : done;
        std::int64_t length = 0;
        std::int64_t readFailedAt = -1;
        note.pages.clear();
        while (length < stretchSize && start + length < total) {
            const std::int64_t n = std::min({ChunkSize, total - start - length, stretchSize - length});
            if (!target.ReadAt(start + length, buffer.get() + length, n)) {
                // The chunks read before it are still written.
                readFailedAt = start + length;
                break;
            }
            // Hashed while the chunk is still in the processor's cache.
            if (notes)
                for (std::int64_t p = 0; p < n; p += NotePageSize)
                    note.pages.push_back(PageHash(reinterpret_cast<const std::uint8_t*>(buffer.get()) + length + p,
                                                  static_cast<std::size_t>(std::min(NotePageSize, n - p))));
            length += n;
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
            rule.Apply(reinterpret_cast<std::uint8_t*>(bytes), reinterpret_cast<const std::uint8_t*>(keyBuffer.get()),
                       static_cast<std::size_t>(chunk));
            // A chunk read with its stretch may have been cut off the file
            // since; the walk without notes reads each chunk just before.
            if ((stretchSize > ChunkSize && !StillReaches(target, done + chunk)) ||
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
