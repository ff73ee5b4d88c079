#include "cipher/ChunkWalk.h"
#include "cipher/PageBuffer.h"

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

// Reads the piece of want bytes at start: whole chunks up to the first
// that cannot be read, whose offset goes to failedAt. A system call can
// cost as much as hashing a whole chunk's pages, and a piece is sixteen
// chunks, so the piece is asked for in one read; only one that fails is
// read again a chunk at a time, to find the chunk the run fails at.
std::int64_t ReadPiece(RunFile& file, std::int64_t start, std::int64_t want, char* buffer, std::int64_t& failedAt)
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

// Transforms the bytes from..to of a piece that starts base bytes into its
// stretch, except those of each page a run cut short had done already; the
// rule moves past those. key: the key file's bytes from from on, or null.
void ApplyUndone(ChunkRule& rule, std::uint8_t* piece, const std::uint8_t* key, std::int64_t base, std::int64_t from,
                 std::int64_t to, const std::vector<std::int32_t>* doneBytes)
{
    if (!doneBytes) {
        rule.Apply(piece + from, key, static_cast<std::size_t>(to - from));
        return;
    }
    for (std::int64_t at = from; at < to;) {
        const std::int64_t page = (base + at) / NotePageSize;
        const std::int64_t pageEnd = std::min((page + 1) * NotePageSize - base, to);
        const std::int64_t doneTo =
            page * NotePageSize - base +
            (page < static_cast<std::int64_t>(doneBytes->size()) ? (*doneBytes)[static_cast<std::size_t>(page)] : 0);
        if (at < doneTo) {
            const std::int64_t n = std::min(doneTo, pageEnd) - at;
            rule.Skip(n);
            at += n;
            continue;
        }
        rule.Apply(piece + at, key ? key + (at - from) : nullptr, static_cast<std::size_t>(pageEnd - at));
        at = pageEnd;
    }
}

// Hashes each page of a piece into hashes, or transforms it with inPlace,
// right after it is read, while it is still in the processor's cache.
void PreparePages(char* piece, std::int64_t base, std::int64_t length, std::vector<std::uint64_t>* hashes,
                  ChunkRule* inPlace, const std::vector<std::int32_t>* doneBytes)
{
    auto* bytes = reinterpret_cast<std::uint8_t*>(piece);
    for (std::int64_t p = 0; p < length; p += NotePageSize) {
        const std::int64_t n = std::min(NotePageSize, length - p);
        if (hashes)
            hashes->push_back(PageHash(bytes + p, static_cast<std::size_t>(n)));
        if (inPlace)
            ApplyUndone(*inPlace, bytes, nullptr, base, p, p + n, doneBytes);
    }
}

// What a noted run reads at once: the stretch between syncs is far longer,
// and is read twice, once for its note and once to be written, so that the
// run's memory stays this and two chunks whatever the stretch. The second
// read comes from the system's cache, and costs less than the disk's
// writing it overlaps.
constexpr std::int64_t PieceSize = 1 << 20;

// The shortest stretch a run shortens its notes to where the store has
// little room: one group of pages, whose note is some 130 bytes. Shorter
// would only add syncs.
constexpr std::int64_t MinStretch = NoteGroupPages * NotePageSize;

// How much a run writes before it asks the system to start moving it to
// the disk: the disk then works while the run reads and transforms.
constexpr std::int64_t WritebackStep = 1 << 20;

} // namespace

bool KeyFileCheck(RunFile& key, std::int64_t total, std::uint64_t& check)
{
    const std::int64_t n = std::min(total, ChunkSize);
    const PageBuffer buffer = NewPageBuffer(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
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
    const bool sync = RunsSync();
    note.durable = sync;

    // A noted stretch starts on a page boundary, the start of a finish that
    // resumes inside a page included, and is read a piece at a time; the
    // walk without notes reads each chunk just before it writes it.
    const bool readAhead = notes || resume;
    const std::int64_t noteStretch = RunNoteStretch();
    std::int64_t stretchSize = readAhead ? noteStretch : ChunkSize;
    const std::int64_t pieceSize =
        readAhead ? std::min({PieceSize, noteStretch, std::max(total, NotePageSize)}) : ChunkSize;
    // A rule with no key transforms a piece as soon as it is read; XOR
    // reads its key just before each write, so that a key cut during the
    // run fails the run at that chunk.
    ChunkRule* const transformOnRead = readAhead && !key ? &rule : nullptr;
    const PageBuffer buffer = NewPageBuffer(static_cast<std::size_t>(pieceSize));
    const PageBuffer keyBuffer = key ? NewPageBuffer(ChunkSize) : nullptr;
    std::vector<std::uint64_t> hashes;
    std::int64_t chunk = ChunkSize;
    std::int64_t failedAt = -1;
    // Why the run stopped before the stretch at failedAt, when it was not
    // a read or a write.
    const char* stoppedBefore = nullptr;
    // A finish starts with its note already in place.
    bool noteStored = resume != nullptr;
    // Bytes up to durableTo are on the disk. A finish knows that only of
    // the bytes before its note's stretch, so it syncs before its first
    // note too.
    std::int64_t durableTo = resume ? std::min(resume->stretchStart, done) : done;
    bool dirty = resume != nullptr;
    std::int64_t writebackFrom = done;
    const auto syncNow = [&] {
        if (!target.Sync())
            return false;
        durableTo = done;
        dirty = false;
        return true;
    };
    // The rest of the note's stretch a finish starts with, its pages in any
    // mix of done and untouched.
    const std::vector<std::int32_t>* doneBytes = resume && !resume->pages.empty() ? &resume->doneBytes : nullptr;

    // The done start of a finish's stretch, written again as it is, so
    // that the finish's first sync covers it whatever became of the last.
    if (resume && sync && failedAt < 0) {
        for (std::int64_t at = durableTo; at < done; at += pieceSize) {
            const std::int64_t n = std::min(pieceSize, done - at);
            if (!target.ReadAt(at, buffer.get(), n) || !target.WriteAt(at, buffer.get(), n)) {
                failedAt = durableTo;
                break;
            }
        }
    }

    // A key file written just before the run could be lost to a power cut
    // that kept the target's XOR with it, and the target could never be
    // restored: the key goes to the disk before the target's first byte.
    if (key && sync && done < total && !key->Sync()) {
        failedAt = done;
        stoppedBefore = WhyKeyNotDurable;
    }

    while (done < total && failedAt < 0) {
        const std::int64_t start = readAhead ? done - done % NotePageSize : done;
        std::int64_t end = doneBytes
                               ? std::min(start + static_cast<std::int64_t>(doneBytes->size()) * NotePageSize, total)
                               : std::min(start + stretchSize, total);
        // A chunk that cannot be read ends the stretch, and the run fails
        // there once the chunks before it are written.
        std::int64_t readFailedAt = -1;
        hashes.clear();
        if (notes && doneBytes) {
            // A finish's pages that are done no longer hash as they were;
            // the check found what they were.
            hashes.assign(resume->pages.begin(),
                          resume->pages.begin() + (end - start + NotePageSize - 1) / NotePageSize);
        } else if (notes) {
            for (std::int64_t at = start; at < end; at += pieceSize) {
                const std::int64_t got =
                    ReadPiece(target, at, std::min(pieceSize, end - at), buffer.get(), readFailedAt);
                PreparePages(buffer.get(), at - start, got, &hashes, nullptr, nullptr);
                if (readFailedAt >= 0) {
                    end = readFailedAt;
                    break;
                }
            }
        }

        // Whatever was written before this stretch goes to the disk before
        // the note that says so; without notes, once a stretch's worth.
        if (sync && dirty && (notes || done - durableTo >= noteStretch) && !syncNow()) {
            failedAt = durableTo;
            break;
        }
        if (notes && end > start) {
            note.start = start;
            note.prefixHash = prefix.Digest();
            for (;;) {
                note.length = end - start;
                NotePages(note, hashes.data(), hashes.size());
                const NoteStore::Saved saved = notes->Save(EncodeNote(note));
                if (saved == NoteStore::Saved::Stored && (!sync || notes->Sync())) {
                    noteStored = true;
                    break;
                }
                // A store with too little room for this stretch's note (a
                // small volume's attribute block, or one other programs
                // share) takes the note of a shorter one; the rest of the
                // run keeps to that length. A finish's first stretch is the
                // one its note already covers.
                if (saved == NoteStore::Saved::TooLong && !doneBytes && end - start > MinStretch) {
                    stretchSize = std::max(MinStretch, (end - start) / 2 / NotePageSize * NotePageSize);
                    end = start + stretchSize;
                    hashes.resize(static_cast<std::size_t>(stretchSize / NotePageSize));
                    // A read that failed past the new end is met again
                    // in a later stretch.
                    readFailedAt = -1;
                    continue;
                }
                // No byte of the stretch goes out without its note. The
                // note in place, if any, still tells the truth up to here;
                // a first note that went in but may not be durable is
                // taken back, since it speaks for nothing written.
                if (!noteStored)
                    notes->Remove();
                failedAt = done;
                stoppedBefore = saved == NoteStore::Saved::Stored ? WhyNoteNotDurable : WhyNoteNotStored;
                break;
            }
            if (failedAt >= 0)
                break;
        }

        // The key path transforms chunk by chunk from done; a finish's
        // rule stands at the start of the page done is in.
        if (!transformOnRead && doneBytes)
            rule.Skip(done - start);
        for (std::int64_t at = start; at < end && failedAt < 0; at += pieceSize) {
            const std::int64_t want = std::min(pieceSize, end - at);
            std::int64_t pieceFailedAt = -1;
            std::int64_t got = 0;
            if (readAhead) {
                got = ReadPiece(target, at, want, buffer.get(), pieceFailedAt);
                PreparePages(buffer.get(), at - start, got, nullptr, transformOnRead, doneBytes);
            } else if (target.ReadAt(at, buffer.get(), want)) {
                got = want;
            } else {
                pieceFailedAt = at;
            }
            for (std::int64_t off = done - at; off < got; off += chunk) {
                chunk = std::min(ChunkSize, got - off);
                char* bytes = buffer.get() + off;
                if (key && !key->ReadAt(done, keyBuffer.get(), chunk)) {
                    failedAt = done;
                    break;
                }
                if (!transformOnRead)
                    ApplyUndone(rule, reinterpret_cast<std::uint8_t*>(buffer.get()),
                                reinterpret_cast<const std::uint8_t*>(keyBuffer.get()), at - start, off, off + chunk,
                                doneBytes);
                // A chunk read a while ago may have been cut off the file
                // since; the walk without notes reads each chunk just before.
                if ((readAhead && !StillReaches(target, done + chunk)) || !target.WriteAt(done, bytes, chunk)) {
                    failedAt = done;
                    break;
                }
                done += chunk;
                dirty = true;
                if (sync && done - writebackFrom >= WritebackStep) {
                    target.StartWriteback(writebackFrom, done - writebackFrom);
                    writebackFrom = done;
                }
                observer.Advanced(done);
            }
            if (failedAt < 0 && pieceFailedAt >= 0)
                failedAt = pieceFailedAt;
        }
        if (failedAt < 0 && readFailedAt >= 0)
            failedAt = readFailedAt;
        if (notes && failedAt < 0)
            prefix.AddPages(hashes.data(), hashes.size());
        doneBytes = nullptr;
    }

    // The end is reported only once what it reports is on the disk; after
    // a failure, the bytes before it are.
    if (sync && dirty && !syncNow())
        failedAt = failedAt < 0 ? durableTo : std::min(failedAt, durableTo);
    // A close that fails may have lost the last chunk written.
    if (!target.Close() && failedAt < 0)
        failedAt = done - std::min(done, chunk);
    if (key)
        key->Close();
    rule.Forget();

    // A sync or close that failed later may have moved failedAt back, to
    // bytes that were written: then the files are what failed.
    const RunEnd end{total, failedAt, failedAt >= 0 && failedAt == done ? stoppedBefore : nullptr};
    observer.Ended(end);
    return end;
}

} // namespace cipher
