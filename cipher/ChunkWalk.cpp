#include "cipher/ChunkWalk.h"
#include "cipher/DiskLedger.h"
#include "cipher/PageBuffer.h"
#include "cipher/StretchNote.h"
#include "cipher/StretchPlan.h"

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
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
// run's memory stays this, the piece read ahead and a chunk of the key,
// whatever the stretch. The second read comes from the system's cache.
constexpr std::int64_t PieceSize = 1 << 20;
// What the thread reading ahead reads at once: its system calls cost the
// walk's thread nothing, and its buffer is most of what a run of many
// stretches holds beyond a run of one.
constexpr std::int64_t AheadPieceSize = 128 << 10;

// How much a run writes before it asks the system to start moving it to
// the disk: the disk then works while the run reads and transforms.
constexpr std::int64_t WritebackStep = 1 << 20;

// What a barrier between two stretches did: the sync of every byte written
// before it, then the note of the stretch after it.
struct Barrier {
    enum class Sync { None, Done, Failed } sync = Sync::None;
    std::optional<NoteSaved> note;
};

// Runs there on a thread of its own while here runs on this one; where no
// thread can be started, one after the other.
template <typename There, typename Here>
void Alongside(There there, Here here)
{
    std::future<void> later;
    try {
        later = std::async(std::launch::async, there);
    } catch (const std::system_error&) {
        here();
        there();
        return;
    }
    here();
    later.get();
}

class Walk {
public:
    Walk(RunFile& target, RunFile* key, std::int64_t total, ChunkRule& rule, RunObserver& observer,
         NoteStore* notes, const Resume* resume)
        : target_(target),
          key_(key),
          total_(total),
          rule_(rule),
          observer_(observer),
          notes_(notes),
          resume_(resume),
          sync_(RunsSync()),
          readAhead_(notes || resume),
          plan_(total, RunNoteStretch(), readAhead_),
          ledger_(resume ? resume->at : 0, resume ? std::min(resume->stretchStart, resume->at) : 0,
                  resume != nullptr),
          // A finish starts with its note already in place.
          noteStored_(resume != nullptr)
    {
    }

    RunEnd Run();

private:
    void SetUp();
    void RewriteFinishedStart();
    void SyncKey();
    Stretch First();
    void Hash(Stretch& s, char* buffer, std::int64_t piece);
    Barrier Before(Stretch& s, bool syncFirst);
    bool Settle(const Barrier& b);
    void Write(const Stretch& s);
    void Fail(std::int64_t at, const char* why = nullptr)
    {
        failedAt_ = at;
        stoppedBefore_ = why;
    }

    RunFile& target_;
    RunFile* key_;
    const std::int64_t total_;
    ChunkRule& rule_;
    RunObserver& observer_;
    NoteStore* notes_;
    const Resume* resume_;
    const bool sync_;
    // A noted stretch, and a finish's, is read a piece at a time before it
    // is written; the walk without notes reads each chunk just before it
    // writes it.
    const bool readAhead_;
    StretchPlan plan_;
    DiskLedger ledger_;
    bool noteStored_;
    // Of the pages written so far, before the transform.
    PrefixHash prefix_;
    RunNote note_;
    PageBuffer buffer_;
    PageBuffer keyBuffer_;
    // What the stretch after the next is read into, while buffer_ serves
    // the one being written.
    PageBuffer aheadBuffer_;
    std::int64_t pieceSize_ = ChunkSize;
    std::int64_t aheadPieceSize_ = ChunkSize;
    std::int64_t chunk_ = ChunkSize;
    std::int64_t failedAt_ = -1;
    // Why the run stopped before the stretch at failedAt_, when it was not
    // a read or a write.
    const char* stoppedBefore_ = nullptr;
};

void Walk::SetUp()
{
    observer_.SetUp(total_);
    note_.command = rule_.Command();
    note_.size = total_;
    note_.durable = sync_;
    if (resume_) {
        prefix_ = resume_->prefix;
        note_.keyCheck = resume_->keyCheck;
        observer_.Resumed(ledger_.Done());
    } else {
        rule_.Key();
        note_.keyCheck = rule_.KeyCheck();
    }
    if (notes_) {
        note_.boot = notes_->Boot();
        if (key_ && !resume_ && !KeyFileCheck(*key_, total_, note_.keyCheck))
            notes_ = nullptr;
    }
    // Both files are read from the first byte not done to the end: the
    // system then reads twice as far ahead, and the disk has its next
    // reads queued while a barrier waits on it.
    target_.WillReadInOrder();
    if (key_)
        key_->WillReadInOrder();
    pieceSize_ = readAhead_ ? std::min({PieceSize, RunNoteStretch(), std::max(total_, NotePageSize)}) : ChunkSize;
    buffer_ = NewPageBuffer(static_cast<std::size_t>(pieceSize_));
    aheadPieceSize_ = std::min(AheadPieceSize, pieceSize_);
    if (notes_)
        aheadBuffer_ = NewPageBuffer(static_cast<std::size_t>(aheadPieceSize_));
    if (key_)
        keyBuffer_ = NewPageBuffer(ChunkSize);
}

// The done start of a finish's stretch, written again as it is, so that
// the finish's first sync covers it whatever became of the last.
void Walk::RewriteFinishedStart()
{
    const std::int64_t from = ledger_.DurableTo();
    for (std::int64_t at = from; at < ledger_.Done(); at += pieceSize_) {
        const std::int64_t n = std::min(pieceSize_, ledger_.Done() - at);
        if (!target_.ReadAt(at, buffer_.get(), n) || !target_.WriteAt(at, buffer_.get(), n)) {
            Fail(from);
            return;
        }
    }
}

// A key file written just before the run could be lost to a power cut that
// kept the target's XOR with it, and the target could never be restored:
// the key goes to the disk before the target's first byte.
void Walk::SyncKey()
{
    if (!key_->Sync())
        Fail(ledger_.Done(), WhyKeyNotDurable);
}

Stretch Walk::First()
{
    if (resume_ && !resume_->pages.empty())
        return plan_.Finishing(ledger_.Done(), resume_->pages, resume_->doneBytes);
    Stretch s = plan_.From(ledger_.Done());
    Hash(s, buffer_.get(), pieceSize_);
    return s;
}

// Reads s for its note, each page hashed while it is still in the
// processor's cache; a chunk that cannot be read ends it. Touches nothing
// but s, buffer and reads of the target, so that it may run while another
// stretch is written.
void Walk::Hash(Stretch& s, char* buffer, std::int64_t piece)
{
    if (!notes_)
        return;
    for (std::int64_t at = s.start; at < s.end; at += piece) {
        const std::int64_t got = ReadPiece(target_, at, std::min(piece, s.end - at), buffer, s.readFailedAt);
        PreparePages(buffer, at - s.start, got, &s.hashes, nullptr, nullptr);
        if (s.readFailedAt >= 0) {
            s.end = s.readFailedAt;
            return;
        }
    }
}

// What stands between the bytes written so far and s: they go to the disk
// (syncFirst), and then s's note, durable too, s shortened if the store
// has too little room for it.
Barrier Walk::Before(Stretch& s, bool syncFirst)
{
    Barrier b;
    if (syncFirst) {
        b.sync = target_.Sync() ? Barrier::Sync::Done : Barrier::Sync::Failed;
        if (b.sync == Barrier::Sync::Failed)
            return b;
    }
    if (notes_ && !s.Empty())
        b.note = StoreStretchNote(*notes_, note_, plan_, s, prefix_.Digest(), sync_);
    return b;
}

// Takes in what a barrier did; false once the run must stop.
bool Walk::Settle(const Barrier& b)
{
    if (b.sync == Barrier::Sync::Failed) {
        Fail(ledger_.DurableTo());
        return false;
    }
    // Nothing is written while a barrier runs: its sync covers every byte
    // done.
    if (b.sync == Barrier::Sync::Done)
        ledger_.Synced(ledger_.Done());
    if (!b.note)
        return true;
    const NoteSaved saved = *b.note;
    if (saved == NoteSaved::Stored) {
        noteStored_ = true;
        return true;
    }
    // No byte of the stretch goes out without its note. The note in place,
    // if any, still tells the truth up to here; a first note that went in
    // but may not be durable is taken back, since it speaks for nothing
    // written.
    if (!noteStored_)
        notes_->Remove();
    Fail(ledger_.Done(), saved == NoteSaved::NotDurable ? WhyNoteNotDurable : WhyNoteNotStored);
    return false;
}

// Transforms and writes s's chunks, from the first byte not done.
void Walk::Write(const Stretch& s)
{
    // A rule with no key transforms a piece as soon as it is read; XOR
    // reads its key just before each write, so that a key cut during the
    // run fails the run at that chunk.
    ChunkRule* const transformOnRead = readAhead_ && !key_ ? &rule_ : nullptr;
    // The key path transforms chunk by chunk from done; a finish's rule
    // stands at the start of the page done is in.
    if (!transformOnRead && s.doneBytes)
        rule_.Skip(ledger_.Done() - s.start);
    for (std::int64_t at = s.start; at < s.end && failedAt_ < 0; at += pieceSize_) {
        const std::int64_t want = std::min(pieceSize_, s.end - at);
        std::int64_t pieceFailedAt = -1;
        std::int64_t got = 0;
        if (readAhead_) {
            got = ReadPiece(target_, at, want, buffer_.get(), pieceFailedAt);
            PreparePages(buffer_.get(), at - s.start, got, nullptr, transformOnRead, s.doneBytes);
        } else if (target_.ReadAt(at, buffer_.get(), want)) {
            got = want;
        } else {
            pieceFailedAt = at;
        }
        for (std::int64_t off = ledger_.Done() - at; off < got; off += chunk_) {
            const std::int64_t done = ledger_.Done();
            chunk_ = std::min(ChunkSize, got - off);
            char* bytes = buffer_.get() + off;
            if (key_ && !key_->ReadAt(done, keyBuffer_.get(), chunk_)) {
                Fail(done);
                break;
            }
            if (!transformOnRead)
                ApplyUndone(rule_, reinterpret_cast<std::uint8_t*>(buffer_.get()),
                            reinterpret_cast<const std::uint8_t*>(keyBuffer_.get()), at - s.start, off, off + chunk_,
                            s.doneBytes);
            // A chunk read a while ago may have been cut off the file
            // since; the walk without notes reads each chunk just before.
            if ((readAhead_ && !StillReaches(target_, done + chunk_)) || !target_.WriteAt(done, bytes, chunk_)) {
                Fail(done);
                break;
            }
            ledger_.Wrote(done + chunk_);
            if (sync_ && ledger_.Unsent() >= WritebackStep) {
                target_.StartWriteback(ledger_.UnsentFrom(), ledger_.Unsent());
                ledger_.Sent();
            }
            observer_.Advanced(ledger_.Done());
        }
        if (failedAt_ < 0 && pieceFailedAt >= 0)
            Fail(pieceFailedAt);
    }
    if (failedAt_ < 0 && s.readFailedAt >= 0)
        Fail(s.readFailedAt);
}

// The order of a run. Each stretch is read for its note, then the bytes
// written before it go to the disk, then its note does, and only then are
// its chunks written. Syncs, notes and writes keep to that order on this
// thread; the stretch after the next is read on a thread of its own
// meanwhile, so that the disk has reads queued even while a sync waits on
// it, and the walk's thread waits for them only where reading is slower
// than writing and syncing.
RunEnd Walk::Run()
{
    SetUp();
    if (resume_ && sync_)
        RewriteFinishedStart();
    if (key_ && sync_ && ledger_.Done() < total_ && failedAt_ < 0)
        SyncKey();

    if (failedAt_ < 0 && ledger_.Done() < total_) {
        Stretch current = First();
        // The first barrier settles how long a note the store takes before
        // anything is read on the strength of it.
        if (Settle(Before(current, sync_ && ledger_.Dirty()))) {
            Stretch next;
            bool haveNext = false;
            if (!current.LastOf(total_)) {
                next = plan_.From(current.end);
                Hash(next, buffer_.get(), pieceSize_);
                haveNext = true;
            }
            for (;;) {
                Stretch after;
                bool haveAfter = haveNext && !next.LastOf(total_);
                if (haveAfter) {
                    after = plan_.From(next.end);
                    // Its hashes' memory comes from this thread's heap, not
                    // from a heap the system would make for the other.
                    after.hashes.reserve(static_cast<std::size_t>((after.end - after.start) / NotePageSize + 1));
                }
                std::optional<Barrier> barrier;
                const std::int64_t nextEnd = next.end;
                const auto writeThenBarrier = [&] {
                    Write(current);
                    if (failedAt_ >= 0 || !haveNext)
                        return;
                    if (notes_)
                        prefix_.AddPages(current.hashes.data(), current.hashes.size());
                    barrier = Before(next, sync_ && ledger_.Dirty());
                };
                if (haveAfter && notes_)
                    Alongside(
                        [&] {
                            Hash(after, aheadBuffer_.get(), aheadPieceSize_);
                            // The key's bytes are read just before each
                            // write; by then they are in the cache.
                            if (key_)
                                key_->WillRead(after.start, after.end - after.start);
                            // And the disk goes on reading the stretch after
                            // that while this thread waits to be joined.
                            target_.WillRead(after.end, std::min(after.end - after.start, total_ - after.end));
                        },
                        writeThenBarrier);
                else
                    writeThenBarrier();
                if (!barrier || !Settle(*barrier))
                    break;
                // A shorter note than planned moved next's end: the stretch
                // after it starts there.
                if (next.end != nextEnd) {
                    haveAfter = !next.LastOf(total_);
                    if (haveAfter) {
                        after = plan_.From(next.end);
                        Hash(after, buffer_.get(), pieceSize_);
                    }
                }
                current = std::move(next);
                next = std::move(after);
                haveNext = haveAfter;
            }
        }
    }

    // The end is reported only once what it reports is on the disk; after
    // a failure, the bytes before it are.
    if (sync_ && ledger_.Dirty()) {
        if (target_.Sync())
            ledger_.Synced(ledger_.Done());
        else
            failedAt_ = failedAt_ < 0 ? ledger_.DurableTo() : std::min(failedAt_, ledger_.DurableTo());
    }
    // A close that fails may have lost the last chunk written.
    if (!target_.Close() && failedAt_ < 0)
        failedAt_ = ledger_.Done() - std::min(ledger_.Done(), chunk_);
    if (key_)
        key_->Close();
    rule_.Forget();

    // A sync or close that failed later may have moved failedAt back, to
    // bytes that were written: then the files are what failed.
    const RunEnd end{total_, failedAt_,
                     failedAt_ >= 0 && failedAt_ == ledger_.Done() ? stoppedBefore_ : nullptr};
    observer_.Ended(end);
    return end;
}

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
    return Walk(target, key, total, rule, observer, notes, resume).Run();
}

} // namespace cipher
