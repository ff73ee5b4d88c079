// Every state a power cut can leave a run's target in, and the same command
// run on it after the restart.
//
// A run's writes, syncs, note changes and closing message are recorded
// through its file and note seams. From that record the states a disk may
// hold after the power goes at each point are rebuilt, on the model of ext4
// with data=ordered, where a rewrite in place is not ordered against the
// journal:
// - bytes written before the file's last completed sync are on the disk;
// - each 4 KiB page written since may hold its content from before or any
//   written since, each page on its own;
// - note changes reach the disk in the order they were made, all of them up
//   to the last completed fsync and any number after it.
// A note's own sync is taken as making the note durable and nothing else,
// which asks more of a run than the real fsync does.
#include "MemoryNotes.h"
#include "ShortStretches.h"
#include "TestFiles.h"

#include "cipher/ChunkRules.h"
#include "cipher/ChunkWalk.h"
#include "cipher/NoteCheck.h"
#include "cipher/RunNote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace test;
using cipher::NoteCommand;
using cipher::NotePageSize;
using Verdict = cipher::NoteCheck::Verdict;
using test::MemoryNotes;

namespace {

struct Event {
    enum Kind { Write, DataSync, NoteSet, NoteRemove, NoteSync, Ended } kind;
    std::int64_t offset = 0;
    Bytes bytes{};
    std::optional<std::string> note{};
    std::int64_t failedAt = -1;
};

using Record = std::vector<Event>;

// A file in memory, its writes and syncs put on record when it has one,
// and a write refused from fullFrom on.
class DiskFile final : public cipher::RunFile {
public:
    DiskFile(Bytes bytes, Record* record)
        : bytes(std::move(bytes)),
          record_(record)
    {
    }
    Bytes bytes;
    std::int64_t fullFrom = INT64_MAX;
    // Syncs after these many fail, and make nothing durable.
    int syncsBeforeFailing = INT_MAX;

    bool Size(std::int64_t& size) override
    {
        size = static_cast<std::int64_t>(bytes.size());
        return true;
    }
    bool ReadAt(std::int64_t offset, char* buf, std::int64_t len) override
    {
        if (offset + len > static_cast<std::int64_t>(bytes.size()))
            return false;
        std::memcpy(buf, bytes.data() + offset, static_cast<std::size_t>(len));
        return true;
    }
    bool WriteAt(std::int64_t offset, const char* buf, std::int64_t len) override
    {
        if (offset + len > fullFrom)
            return false;
        std::memcpy(bytes.data() + offset, buf, static_cast<std::size_t>(len));
        if (record_)
            record_->push_back({Event::Write, offset, Bytes(buf, buf + len)});
        return true;
    }
    bool Sync() override
    {
        if (syncsBeforeFailing-- <= 0)
            return false;
        if (record_)
            record_->push_back({Event::DataSync});
        return true;
    }
    bool Close() override { return true; }

private:
    Record* record_;
};

std::unique_ptr<MemoryNotes> NotesOnRecord(std::optional<std::string> note, cipher::BootId boot, Record* record)
{
    auto notes = std::make_unique<MemoryNotes>();
    notes->stored = std::move(note);
    notes->boot = boot;
    if (record) {
        notes->changed = [record](const std::optional<std::string>& now) {
            record->push_back(now ? Event{Event::NoteSet, 0, {}, now} : Event{Event::NoteRemove});
        };
        notes->synced = [record] { record->push_back({Event::NoteSync}); };
    }
    return notes;
}

class EndOnRecord final : public cipher::RunObserver {
public:
    explicit EndOnRecord(Record* record)
        : record_(record)
    {
    }
    void SetUp(std::int64_t) override {}
    void Advanced(std::int64_t) override {}
    void Ended(const cipher::RunEnd& end) override
    {
        if (record_)
            record_->push_back({Event::Ended, 0, {}, {}, end.failedAt});
    }

private:
    Record* record_;
};

const std::string Password = "power cut password";
constexpr std::int64_t Stretch = 512 * 1024;
// Three stretches and a part, ending in a short page.
constexpr std::int64_t Size = 3 * Stretch + 5 * cipher::ChunkSize + 1234;
const cipher::BootId BeforeTheCut{1, 1, 1};
const cipher::BootId AfterTheRestart{2, 2, 2};
const cipher::BootId AfterTheSecondRestart{3, 3, 3};

// One command's rule, made afresh for each run as a front end does.
class RuleFor {
public:
    explicit RuleFor(NoteCommand command)
        : command_(command)
    {
    }
    cipher::ChunkRule& operator*()
    {
        switch (command_) {
        case NoteCommand::Invert: return invert_;
        case NoteCommand::Cycle: return cycle_;
        case NoteCommand::Rc4: return rc4_;
        case NoteCommand::Xor: break;
        }
        return xor_;
    }

private:
    NoteCommand command_;
    cipher::InvertRule invert_;
    cipher::CycleRule cycle_;
    cipher::Rc4Rule rc4_{[] { return Password; }};
    cipher::XorRule xor_;
};

// The state a cut after the first `at` events may leave.
struct DiskState {
    Bytes bytes;
    std::optional<std::string> note;
    // What the run had said by then: completed, or failed at failedAt.
    bool saidCompleted = false;
    std::int64_t saidFailedAt = -1;
};

enum class Pick { Oldest, Newest, Random };

// input, note: what the disk held when the record began.
DiskState Rebuild(const Bytes& input, const std::optional<std::string>& note, const Record& record, std::size_t at,
                  Pick pages, Pick notes, std::mt19937& random)
{
    Bytes durable = input;
    Bytes cache = input;
    // Each page's contents written since the last sync, oldest first.
    std::map<std::int64_t, std::vector<Bytes>> since;
    std::optional<std::string> durableNote = note;
    std::vector<std::optional<std::string>> pendingNotes;
    DiskState state;
    for (std::size_t k = 0; k < at; ++k) {
        const Event& e = record[k];
        switch (e.kind) {
        case Event::Write: {
            std::copy(e.bytes.begin(), e.bytes.end(), cache.begin() + e.offset);
            const std::int64_t end = e.offset + static_cast<std::int64_t>(e.bytes.size());
            for (std::int64_t page = e.offset / NotePageSize; page * NotePageSize < end; ++page) {
                const auto from = cache.begin() + page * NotePageSize;
                since[page].emplace_back(from, from + std::min<std::int64_t>(NotePageSize, Size - page * NotePageSize));
            }
            break;
        }
        case Event::DataSync:
            durable = cache;
            since.clear();
            break;
        case Event::NoteSet: pendingNotes.push_back(e.note); break;
        case Event::NoteRemove: pendingNotes.push_back(std::nullopt); break;
        case Event::NoteSync:
            if (!pendingNotes.empty())
                durableNote = pendingNotes.back();
            pendingNotes.clear();
            break;
        case Event::Ended:
            state.saidCompleted = e.failedAt < 0;
            state.saidFailedAt = e.failedAt;
            break;
        }
    }
    const auto choose = [&random](Pick pick, std::size_t most) -> std::size_t {
        switch (pick) {
        case Pick::Oldest: return 0;
        case Pick::Newest: return most;
        case Pick::Random: break;
        }
        return std::uniform_int_distribution<std::size_t>(0, most)(random);
    };
    state.bytes = durable;
    for (const auto& [page, versions] : since)
        if (const std::size_t v = choose(pages, versions.size()); v > 0)
            std::copy(versions[v - 1].begin(), versions[v - 1].end(), state.bytes.begin() + page * NotePageSize);
    const std::size_t kept = choose(notes, pendingNotes.size());
    state.note = kept > 0 ? pendingNotes[kept - 1] : durableNote;
    return state;
}

class PowerCut : public testing::TestWithParam<NoteCommand> {
protected:
    PowerCut()
        : input_(Pattern(Size, 21)),
          key_(Pattern(Size, 22))
    {
        output_ = Transform(input_);
    }

    Bytes Transform(Bytes b) const
    {
        switch (GetParam()) {
        case NoteCommand::Invert: return RefInvert(std::move(b));
        case NoteCommand::Cycle: return RefCycle(std::move(b));
        case NoteCommand::Rc4: return RefRc4(std::move(b), Password);
        case NoteCommand::Xor: break;
        }
        return RefXor(std::move(b), key_);
    }

    // A whole run on record; fullFrom: where its writes start to fail;
    // dataSyncs, noteSyncs: how many of the target's and the note's syncs
    // succeed before they fail.
    Record Run(std::int64_t fullFrom = INT64_MAX, int dataSyncs = INT_MAX, int noteSyncs = INT_MAX) const
    {
        Record record;
        DiskFile target(input_, &record);
        target.fullFrom = fullFrom;
        target.syncsBeforeFailing = dataSyncs;
        DiskFile key(key_, nullptr);
        const auto notes = NotesOnRecord(std::nullopt, BeforeTheCut, &record);
        notes->room = room_;
        notes->syncsBeforeFailing = noteSyncs;
        EndOnRecord observer(&record);
        RuleFor rule(GetParam());
        const cipher::RunEnd end = cipher::WalkChunks(target, GetParam() == NoteCommand::Xor ? &key : nullptr, Size,
                                                      *rule, observer, notes.get());
        EXPECT_EQ(end.Completed(), fullFrom == INT64_MAX && dataSyncs == INT_MAX && noteSyncs == INT_MAX);
        // The front end has said how the run ended; the note may go.
        if (end.Completed())
            cipher::RemoveEndedNote(*notes);
        return record;
    }

    // The same command on the state after the restart, as a front end runs
    // it: a finish where the file carries a note, else a whole run. What
    // fails is reported with the cut's name.
    void RunAgain(DiskState state, const std::string& where, const cipher::BootId& boot = AfterTheRestart) const
    {
        SCOPED_TRACE(where);
        // Whatever the run had said, the disk must hold.
        if (state.saidCompleted) {
            ASSERT_TRUE(state.bytes == output_) << "\"Cipher completed\" for bytes the disk does not hold";
        }
        if (state.saidFailedAt > 0) {
            ASSERT_TRUE(std::equal(state.bytes.begin(), state.bytes.begin() + state.saidFailedAt, output_.begin()))
                << "bytes before the failure reported are not on the disk";
        }

        DiskFile target(state.bytes, nullptr);
        DiskFile key(key_, nullptr);
        DiskFile* keyFile = GetParam() == NoteCommand::Xor ? &key : nullptr;
        const auto notes = NotesOnRecord(state.note, boot, nullptr);
        notes->room = room_;
        EndOnRecord observer(nullptr);
        RuleFor rule(GetParam());
        if (!state.note) {
            if (state.bytes == output_) {
                ASSERT_TRUE(state.saidCompleted) << "a whole file without a note, its end never said";
                return;
            }
            ASSERT_TRUE(state.bytes == input_) << "bytes changed without a note that covers them";
            EXPECT_TRUE(cipher::WalkChunks(target, keyFile, Size, *rule, observer, notes.get()).Completed());
            EXPECT_TRUE(target.bytes == output_);
            return;
        }
        const cipher::NoteCheck check =
            cipher::CheckNote(target, keyFile, Size, cipher::DecodeNote(*state.note), *rule, boot);
        ASSERT_EQ(check.verdict, Verdict::Proven) << (check.why ? check.why : "");
        EXPECT_TRUE(cipher::WalkChunks(target, keyFile, Size, *rule, observer, notes.get(), &check.resume).Completed());
        EXPECT_TRUE(target.bytes == output_) << "the finish did not reach the bytes of an uninterrupted run";
    }

    // The finish of a state a cut left, on record as a run is; empty when
    // the state holds no note to finish from.
    Record FinishOnRecord(const DiskState& state) const
    {
        Record record;
        if (!state.note)
            return record;
        DiskFile target(state.bytes, &record);
        DiskFile key(key_, nullptr);
        DiskFile* keyFile = GetParam() == NoteCommand::Xor ? &key : nullptr;
        const auto notes = NotesOnRecord(state.note, AfterTheRestart, &record);
        notes->room = room_;
        EndOnRecord observer(&record);
        RuleFor rule(GetParam());
        const cipher::NoteCheck check =
            cipher::CheckNote(target, keyFile, Size, cipher::DecodeNote(*state.note), *rule, AfterTheRestart);
        EXPECT_EQ(check.verdict, Verdict::Proven);
        if (check.verdict == Verdict::Proven &&
            cipher::WalkChunks(target, keyFile, Size, *rule, observer, notes.get(), &check.resume).Completed())
            cipher::RemoveEndedNote(*notes);
        return record;
    }

    // Every cut of the record, each with the oldest and newest pages and
    // notes the disk may hold, in every pairing, and random mixes.
    // from: the state the record began in, when it is a finish's.
    int EveryCut(const Record& record, std::mt19937& random, const DiskState* from = nullptr) const
    {
        int states = 0;
        for (std::size_t at = 0; at <= record.size(); ++at) {
            const std::string where = "cut after event " + std::to_string(at) + " of " + std::to_string(record.size());
            for (const Pick pages : {Pick::Oldest, Pick::Newest, Pick::Random})
                for (const Pick notes : {Pick::Oldest, Pick::Newest}) {
                    RunAgain(from ? Rebuild(from->bytes, from->note, record, at, pages, notes, random)
                                  : Rebuild(input_, std::nullopt, record, at, pages, notes, random),
                             where, from ? AfterTheSecondRestart : AfterTheRestart);
                    ++states;
                    if (HasFatalFailure())
                        return states;
                }
        }
        return states;
    }

    const ShortStretches stretches_{Stretch};
    // The longest note the store takes.
    std::size_t room_ = SIZE_MAX;
    Bytes input_;
    Bytes key_;
    Bytes output_;
};

const NoteCommand Commands[] = {NoteCommand::Invert, NoteCommand::Cycle, NoteCommand::Rc4, NoteCommand::Xor};

INSTANTIATE_TEST_SUITE_P(, PowerCut, testing::ValuesIn(Commands), [](const testing::TestParamInfo<NoteCommand>& info) {
    return std::string(cipher::CommandName(info.param));
});

} // namespace

// A run that completes, cut anywhere: before its first sync, just after each
// note change, between its last sync and its message, after the message and
// after the note's removal.
TEST_P(PowerCut, EveryStateOfACompletedRunEndsAsAnUninterruptedRun)
{
    const Record record = Run();
    std::mt19937 random(31);
    EXPECT_GE(EveryCut(record, random), 100);
}

// A run whose write fails in its third stretch: after "Cipher failed" the
// bytes before the failure are on the disk and the note finishes the rest.
TEST_P(PowerCut, EveryStateOfAFailedRunEndsAsAnUninterruptedRun)
{
    const Record record = Run(2 * Stretch + 3 * cipher::ChunkSize + 100);
    ASSERT_EQ(record.back().kind, Event::Ended);
    EXPECT_EQ(record.back().failedAt, 2 * Stretch + 3 * cipher::ChunkSize);
    std::mt19937 random(32);
    EXPECT_GE(EveryCut(record, random), 100);
}

// A store with room for the notes of half stretches alone (a small
// volume's attribute block): the run and its finish write twice as many
// notes, and every state is finished as well.
TEST_P(PowerCut, EveryStateOfARunWithShorterNotesEndsAsAnUninterruptedRun)
{
    cipher::RunNote half;
    half.length = Stretch / 2;
    const std::vector<std::uint64_t> hashes(Stretch / 2 / NotePageSize, 1);
    cipher::NotePages(half, hashes.data(), hashes.size());
    room_ = cipher::EncodeNote(half).size();
    const Record record = Run(2 * Stretch + 3 * cipher::ChunkSize + 100);
    std::int64_t longest = 0;
    for (const Event& e : record)
        if (e.kind == Event::NoteSet)
            longest = std::max(longest, cipher::DecodeNote(*e.note)->length);
    EXPECT_EQ(longest, Stretch / 2);
    std::mt19937 random(34);
    EXPECT_GE(EveryCut(record, random), 100);
}

// Syncs that fail, the target's or the note's, in the run's second stretch:
// the run says it failed no further on than what is on the disk, and every
// state a cut leaves is finished or refused with nothing changed.
TEST_P(PowerCut, EveryStateOfARunWhoseSyncFailsEndsAsAnUninterruptedRun)
{
    struct Case {
        const char* what;
        int dataSyncs, noteSyncs;
    };
    // The first stretch's note, then its data and the second's note.
    for (const Case c : {Case{"the target's first sync fails", 0, INT_MAX}, Case{"its second", 1, INT_MAX},
                         Case{"the first note's sync fails", INT_MAX, 0}, Case{"the second note's", INT_MAX, 1}}) {
        SCOPED_TRACE(c.what);
        const Record record = Run(INT64_MAX, c.dataSyncs, c.noteSyncs);
        ASSERT_EQ(record.back().kind, Event::Ended);
        EXPECT_GE(record.back().failedAt, 0) << "a failed sync was not reported";
        std::mt19937 random(36);
        EXPECT_GE(EveryCut(record, random), 10);
        if (HasFatalFailure())
            return;
    }
}

// After a failed sync Linux keeps the pages it could not write in its
// cache, marked clean, while the disk may still hold their old bytes. A
// finish in the same boot reads the cache and sees them done; what it then
// says is complete must be on the disk all the same.
TEST_P(PowerCut, AFinishAfterAFailedSyncLeavesTheDiskHoldingWhatItSays)
{
    // The target's second sync fails: the second stretch was written, and
    // its note is the one left.
    const Record record = Run(INT64_MAX, 1);
    std::mt19937 random(37);
    const DiskState onDisk = Rebuild(input_, std::nullopt, record, record.size(), Pick::Oldest, Pick::Newest, random);
    ASSERT_TRUE(onDisk.note);
    Bytes cached = input_;
    for (const Event& e : record)
        if (e.kind == Event::Write)
            std::copy(e.bytes.begin(), e.bytes.end(), cached.begin() + e.offset);
    ASSERT_FALSE(cached == onDisk.bytes) << "the failed sync left nothing behind in the cache";

    Record finish;
    DiskFile target(cached, &finish);
    DiskFile key(key_, nullptr);
    DiskFile* keyFile = GetParam() == NoteCommand::Xor ? &key : nullptr;
    const auto notes = NotesOnRecord(onDisk.note, BeforeTheCut, &finish);
    EndOnRecord observer(&finish);
    RuleFor rule(GetParam());
    const cipher::NoteCheck check =
        cipher::CheckNote(target, keyFile, Size, cipher::DecodeNote(*onDisk.note), *rule, BeforeTheCut);
    ASSERT_EQ(check.verdict, Verdict::Proven) << (check.why ? check.why : "");
    ASSERT_TRUE(cipher::WalkChunks(target, keyFile, Size, *rule, observer, notes.get(), &check.resume).Completed());
    const DiskState after = Rebuild(onDisk.bytes, onDisk.note, finish, finish.size(), Pick::Oldest, Pick::Newest,
                                    random);
    EXPECT_TRUE(after.bytes == output_) << "\"Cipher completed\" for bytes the disk may not hold";
}

// A finish cut short in turn, by a second power cut anywhere in it, is
// finished again exactly: the finish's own notes and syncs keep the same
// promise as the run's.
TEST_P(PowerCut, AFinishCutInTurnIsFinishedAgain)
{
    const Record record = Run();
    std::mt19937 random(35);
    int finishes = 0;
    int states = 0;
    // Cuts spread over the run, each leaving a random mix of pages.
    for (std::size_t at = 3; at < record.size(); at += record.size() / 5) {
        const DiskState first = Rebuild(input_, std::nullopt, record, at, Pick::Random, Pick::Newest, random);
        const Record finish = FinishOnRecord(first);
        if (finish.empty())
            continue;
        SCOPED_TRACE("the run cut after event " + std::to_string(at));
        ++finishes;
        states += EveryCut(finish, random, &first);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GE(finishes, 3);
    EXPECT_GE(states, 100);
}

// Bytes no page-wise mix explains, such as a sector torn inside a page,
// are refused with nothing changed.
TEST_P(PowerCut, ATornPageIsRefusedWithNothingChanged)
{
    const Record record = Run();
    // Cut in the second stretch's writes, all of them kept, the note too.
    std::size_t at = 0;
    for (std::size_t k = 0, notesSeen = 0; k < record.size() && !at; ++k)
        if (record[k].kind == Event::NoteSet && ++notesSeen == 2)
            at = k + 6;
    std::mt19937 random(33);
    DiskState state = Rebuild(input_, std::nullopt, record, at, Pick::Newest, Pick::Newest, random);
    ASSERT_TRUE(state.note);
    const std::int64_t page = Stretch + 2 * NotePageSize;
    ASSERT_FALSE(
        std::equal(state.bytes.begin() + page, state.bytes.begin() + page + NotePageSize, input_.begin() + page));
    std::copy(input_.begin() + page + 1024, input_.begin() + page + 1536, state.bytes.begin() + page + 1024);

    DiskFile target(state.bytes, nullptr);
    DiskFile key(key_, nullptr);
    RuleFor rule(GetParam());
    const cipher::NoteCheck check = cipher::CheckNote(target, GetParam() == NoteCommand::Xor ? &key : nullptr, Size,
                                                      cipher::DecodeNote(*state.note), *rule, AfterTheRestart);
    EXPECT_EQ(check.verdict, Verdict::CannotTell);
    EXPECT_TRUE(target.bytes == state.bytes);
}
