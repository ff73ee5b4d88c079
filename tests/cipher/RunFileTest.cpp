// The runs' files must turn every failure into a false, and the walk every
// false into a run that fails at the right chunk: a run that reports
// success over a short read or a lost write has damaged a file silently.
// Failures a real disk rarely produces on demand come from a file in memory
// that fails where it is told to; the rest runs on real files in a scratch
// folder.
#include "cipher/RunFile.h"
#include "cipher/ChunkRules.h"
#include "cipher/ChunkWalk.h"
#include "cipher/InPlaceRun.h"
#include "cipher/NoteCheck.h"
#include "cipher/PageBuffer.h"
#include "cipher/SameFile.h"

#include "MemoryNotes.h"
#include "ShortStretches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace {

namespace fs = std::filesystem;

using cipher::ChunkSize;

constexpr std::int64_t kNowhere = std::numeric_limits<std::int64_t>::max();

std::string Pattern(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(rng());
    return out;
}

std::string Inverted(std::string bytes)
{
    for (char& c : bytes)
        c = static_cast<char>(~c);
    return bytes;
}

std::string Xored(std::string bytes, const std::string& key)
{
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<char>(bytes[k] ^ key[k]);
    return bytes;
}

// A file in memory with a bad patch and a disk that fills up at offsets of
// the test's choosing, a close that can fail and a size that can go
// unknown. A read or write that reaches a bad offset moves the bytes before
// it and fails, as a system call cut short by an error leaves them. A walk
// reads ahead on a thread of its own while it writes, as it may on a
// system file.
class FaultyFile final : public cipher::RunFile {
public:
    explicit FaultyFile(std::string bytes)
        : bytes_(std::move(bytes))
    {
    }

    // The first offset that cannot be read.
    std::int64_t badFrom = kNowhere;
    // The first offset that cannot be written.
    std::int64_t fullFrom = kNowhere;
    bool failClose = false;
    bool failSize = false;
    bool failSync = false;
    // The offset written up to at each sync.
    std::vector<std::int64_t> syncs;
    // After each write that went through, with the offset it ended at.
    std::function<void(std::int64_t end)> afterWrite;
    // After each read, with its offset, and inside each sync, told the
    // offset written up to; either may be called on a thread of the run's.
    std::function<void(std::int64_t offset)> afterRead;
    std::function<void(std::int64_t writtenTo)> duringSync;
    bool closed = false;

    const std::string& Bytes() const { return bytes_; }
    // Another program cutting the file short.
    void Cut(std::int64_t size)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        bytes_.resize(static_cast<std::size_t>(size));
    }

    bool Size(std::int64_t& size) override
    {
        EXPECT_FALSE(closed) << "measured after close";
        if (failSize)
            return false;
        const std::lock_guard<std::mutex> hold(lock_);
        size = static_cast<std::int64_t>(bytes_.size());
        return true;
    }

    bool ReadAt(std::int64_t offset, char* buf, std::int64_t len) override
    {
        EXPECT_FALSE(closed) << "read after close";
        // The system copies into a buffer off a page boundary several times
        // slower on some processors.
        if (len >= ChunkSize) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buf) % cipher::PageAlignment, 0u)
                << "a chunk at " << offset << " read into a buffer off a page boundary";
        }
        std::int64_t n = 0;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            const std::int64_t size = static_cast<std::int64_t>(bytes_.size());
            n = std::max<std::int64_t>(0, std::min({len, size - offset, badFrom - offset}));
            if (n > 0)
                std::memcpy(buf, bytes_.data() + offset, static_cast<std::size_t>(n));
        }
        if (afterRead)
            afterRead(offset);
        return n == len;
    }

    bool WriteAt(std::int64_t offset, const char* buf, std::int64_t len) override
    {
        EXPECT_FALSE(closed) << "written after close";
        const std::int64_t n = std::max<std::int64_t>(0, std::min(len, fullFrom - offset));
        {
            const std::lock_guard<std::mutex> hold(lock_);
            // A write past the end extends a file, as the system's does.
            if (offset + n > static_cast<std::int64_t>(bytes_.size()))
                bytes_.resize(static_cast<std::size_t>(offset + n));
            std::memcpy(bytes_.data() + offset, buf, static_cast<std::size_t>(n));
            writtenTo_ = std::max(writtenTo_, offset + n);
        }
        if (n == len && afterWrite)
            afterWrite(offset + len);
        return n == len;
    }

    bool Sync() override
    {
        EXPECT_FALSE(closed) << "synced after close";
        syncs.push_back(writtenTo_);
        if (duringSync)
            duringSync(writtenTo_);
        return !failSync;
    }

    bool Close() override
    {
        EXPECT_FALSE(closed) << "closed twice";
        closed = true;
        return !failClose;
    }

private:
    std::mutex lock_;
    std::string bytes_;
    std::int64_t writtenTo_ = 0;
};

using test::MemoryNotes;

class Progress final : public cipher::RunObserver {
public:
    std::int64_t lastDone = 0;
    std::optional<cipher::RunEnd> end;
    void SetUp(std::int64_t) override {}
    void Advanced(std::int64_t done) override
    {
        EXPECT_FALSE(end) << "progress after the end";
        lastDone = done;
    }
    void Ended(const cipher::RunEnd& ended) override { end = ended; }
};

// ---------------------------------------------------------------------------
// The walk over files that fail. Four whole chunks and a short one; every
// case runs with notes and without, since with notes a whole stretch is
// read before any of it is written.

constexpr std::int64_t C = ChunkSize;
constexpr std::int64_t kTotal = 4 * C + 100;

struct WalkCase {
    const char* name;
    std::int64_t badFrom = kNowhere;
    std::int64_t fullFrom = kNowhere;
    bool failClose = false;
    bool failSync = false;
    // The file cut to this size once the bytes up to 2 chunks are written.
    std::int64_t cutTo = -1;
    // The file shorter than the size the run was started with.
    std::int64_t startSize = kTotal;
    // What the run reports: -1 for completed.
    std::int64_t failedAt = -1;
    // How many bytes from the start end up transformed; the rest must be as
    // they were.
    std::int64_t touched = kTotal;
};

const WalkCase kWalks[] = {
    {.name = "EveryByteThrough"},
    {.name = "FirstChunkUnreadable", .badFrom = 0, .failedAt = 0, .touched = 0},
    {.name = "ReadFailsOnAChunksFirstByte", .badFrom = 2 * C, .failedAt = 2 * C, .touched = 2 * C},
    {.name = "ReadFailsMidChunk", .badFrom = 2 * C + 500, .failedAt = 2 * C, .touched = 2 * C},
    {.name = "ReadFailsOnAFullChunksLastByte", .badFrom = 3 * C - 1, .failedAt = 2 * C, .touched = 2 * C},
    {.name = "ReadFailsJustPastTheFile", .badFrom = kTotal},
    {.name = "WriteRefusedOnAChunksFirstByte", .fullFrom = 2 * C, .failedAt = 2 * C, .touched = 2 * C},
    {.name = "PartWrite", .fullFrom = 2 * C + 700, .failedAt = 2 * C, .touched = 2 * C + 700},
    {.name = "WriteRefusedOnAFullChunksLastByte", .fullFrom = 3 * C - 1, .failedAt = 2 * C, .touched = 3 * C - 1},
    {.name = "WriteRefusedJustPastTheFile", .fullFrom = kTotal},
    // The last chunk written may be lost: the run fails there.
    {.name = "CloseFails", .failClose = true, .failedAt = 4 * C},
    // Nothing is known to be on the disk: the run says so, not done.
    {.name = "SyncFails", .failSync = true, .failedAt = 0},
    {.name = "FileCutDuringTheRun", .cutTo = 2 * C + 10, .failedAt = 2 * C, .touched = 2 * C},
    {.name = "FileShorterThanMeasured", .startSize = kTotal - 50, .failedAt = 4 * C, .touched = 4 * C},
};

class WalkOverFaults : public testing::TestWithParam<std::tuple<WalkCase, bool>> {};

TEST_P(WalkOverFaults, FailsAtTheChunkAndChangesNothingAfterIt)
{
    const auto& [c, withNotes] = GetParam();
    const std::string original = Pattern(static_cast<std::size_t>(c.startSize), 1);
    FaultyFile target(original);
    target.badFrom = c.badFrom;
    target.fullFrom = c.fullFrom;
    target.failClose = c.failClose;
    target.failSync = c.failSync;
    if (c.cutTo >= 0)
        target.afterWrite = [&](std::int64_t end) {
            if (end == 2 * C)
                target.Cut(c.cutTo);
        };
    cipher::InvertRule rule;
    MemoryNotes notes;
    Progress progress;

    const cipher::RunEnd end =
        cipher::WalkChunks(target, nullptr, kTotal, rule, progress, withNotes ? &notes : nullptr);

    EXPECT_EQ(end.failedAt, c.failedAt);
    ASSERT_TRUE(progress.end);
    EXPECT_EQ(progress.end->failedAt, c.failedAt);
    EXPECT_LE(progress.lastDone, c.touched) << "progress past what was written";
    EXPECT_TRUE(target.closed) << "the target left open";
    const std::size_t touched = static_cast<std::size_t>(c.touched);
    const std::size_t size = c.cutTo >= 0 ? static_cast<std::size_t>(c.cutTo) : original.size();
    ASSERT_EQ(target.Bytes().size(), size) << "the run changed the file's length";
    EXPECT_TRUE(target.Bytes() == Inverted(original.substr(0, touched)) + original.substr(touched, size - touched))
        << "wrong bytes before the failure, or bytes changed after it";
    // What the run wrote went to the disk before it said how it ended.
    if (progress.lastDone > 0) {
        ASSERT_FALSE(target.syncs.empty());
        EXPECT_GE(target.syncs.back(), progress.lastDone);
    }
    if (withNotes) {
        // A run that read something keeps its note: a failed one to be
        // finished, a completed one until its owner has said so. One that
        // read nothing stored none.
        EXPECT_EQ(notes.stored.has_value(), c.failedAt != 0 || c.failSync) << "the note left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkOverFaults, testing::Combine(testing::ValuesIn(kWalks), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<WalkCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Noted" : "_Unnoted");
                         });

// An XOR run reads its key at the target's offsets; losing either file
// part-way ends the run at that chunk. The key file goes to the disk before
// the target's first byte, and a key file the disk may not hold ends the
// run before it.
struct XorCase {
    const char* name;
    std::int64_t keyBadFrom = kNowhere;
    bool cutKey = false;
    bool cutTarget = false;
    bool keySyncFails = false;
    std::int64_t failedAt = -1;
    // The reason of a run that stopped before its next byte, if any.
    const char* stoppedBefore = nullptr;
};

const XorCase kXorWalks[] = {
    {.name = "EveryByteThrough"},
    {.name = "KeyUnreadableMidChunk", .keyBadFrom = 2 * C + 3, .failedAt = 2 * C},
    {.name = "KeyCutDuringTheRun", .cutKey = true, .failedAt = 2 * C},
    {.name = "TargetCutDuringTheRun", .cutTarget = true, .failedAt = 2 * C},
    {.name = "KeySyncFails", .keySyncFails = true, .failedAt = 0, .stoppedBefore = cipher::WhyKeyNotDurable},
};

class XorWalkOverFaults : public testing::TestWithParam<std::tuple<XorCase, bool>> {};

TEST_P(XorWalkOverFaults, FailsAtTheChunkEitherFileLost)
{
    const auto& [c, withNotes] = GetParam();
    const std::string original = Pattern(kTotal, 2);
    const std::string keyBytes = Pattern(kTotal, 3);
    FaultyFile target(original), key(keyBytes);
    key.badFrom = c.keyBadFrom;
    key.failSync = c.keySyncFails;
    constexpr std::int64_t cutTo = 2 * C + 10;
    // The key file's syncs by the target's first write, if any.
    std::optional<std::size_t> keySyncsBeforeWriting;
    target.afterWrite = [&](std::int64_t end) {
        if (!keySyncsBeforeWriting)
            keySyncsBeforeWriting = key.syncs.size();
        if (end == 2 * C && c.cutKey)
            key.Cut(cutTo);
        if (end == 2 * C && c.cutTarget)
            target.Cut(cutTo);
    };
    cipher::XorRule rule;
    MemoryNotes notes;
    Progress progress;

    const cipher::RunEnd end = cipher::WalkChunks(target, &key, kTotal, rule, progress, withNotes ? &notes : nullptr);

    EXPECT_EQ(end.failedAt, c.failedAt);
    EXPECT_STREQ(end.stoppedBefore, c.stoppedBefore);
    if (c.keySyncFails) {
        EXPECT_FALSE(keySyncsBeforeWriting) << "the target written after its key file's sync failed";
        EXPECT_EQ(progress.lastDone, 0);
    } else {
        ASSERT_TRUE(keySyncsBeforeWriting) << "the target never written";
        EXPECT_GE(*keySyncsBeforeWriting, 1u) << "the target written before its key file was synced";
    }
    EXPECT_TRUE(target.closed && key.closed) << "a file left open";
    const std::size_t done =
        end.Completed() ? static_cast<std::size_t>(kTotal) : static_cast<std::size_t>(end.failedAt);
    const std::size_t size = c.cutTarget ? static_cast<std::size_t>(cutTo) : original.size();
    ASSERT_EQ(target.Bytes().size(), size) << "the run changed the target's length";
    EXPECT_TRUE(target.Bytes() == Xored(original.substr(0, done), keyBytes) + original.substr(done, size - done));
    EXPECT_TRUE(key.Bytes() == keyBytes.substr(0, key.Bytes().size())) << "the key file was written";
}

INSTANTIATE_TEST_SUITE_P(Cases, XorWalkOverFaults, testing::Combine(testing::ValuesIn(kXorWalks), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<XorCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Noted" : "_Unnoted");
                         });

// A file whose size cannot be told is not opened for a run, and nothing is
// read or written.
TEST(InPlaceRunOverFaults, AFileThatCannotBeMeasuredIsNotOpen)
{
    auto file = std::make_unique<FaultyFile>(Pattern(100, 4));
    file->failSize = true;
    file->badFrom = 0;
    file->fullFrom = 0;
    cipher::InPlaceRun run(std::move(file), std::make_unique<MemoryNotes>());
    EXPECT_FALSE(run.IsOpen());
}

// A first note that went in but could not be made durable ends the run
// before its first byte, and is taken back: the disk reported a failure,
// and a run going on without a note could not be finished.
TEST(NoteCheckOverFaults, AFirstNoteThatCannotBeMadeDurableEndsTheRunUnchanged)
{
    const std::string original = Pattern(kTotal, 7);
    FaultyFile target(original);
    cipher::InvertRule rule;
    MemoryNotes notes;
    notes.syncFails = true;
    Progress progress;
    const cipher::RunEnd end = cipher::WalkChunks(target, nullptr, kTotal, rule, progress, &notes);
    EXPECT_EQ(end.failedAt, 0);
    EXPECT_STREQ(end.stoppedBefore, cipher::WhyNoteNotDurable);
    EXPECT_EQ(target.Bytes(), original);
    EXPECT_FALSE(notes.stored);
}

// A run stopped by a failed write leaves a note the bytes prove; the same
// bytes, unreadable, prove nothing.
TEST(NoteCheckOverFaults, AnUnreadableFileProvesNothing)
{
    const std::string original = Pattern(kTotal, 5);
    FaultyFile target(original);
    target.fullFrom = 2 * C + 700;
    cipher::InvertRule rule;
    MemoryNotes notes;
    Progress progress;
    ASSERT_EQ(cipher::WalkChunks(target, nullptr, kTotal, rule, progress, &notes).failedAt, 2 * C);
    ASSERT_TRUE(notes.stored);
    const std::optional<cipher::RunNote> note = cipher::DecodeNote(*notes.stored);

    for (const std::int64_t badFrom : {kNowhere, std::int64_t{0}, 3 * C}) {
        SCOPED_TRACE(badFrom);
        FaultyFile again(target.Bytes());
        again.badFrom = badFrom;
        const cipher::NoteCheck check = cipher::CheckNote(again, nullptr, kTotal, note, rule, notes.Boot());
        if (badFrom == kNowhere) {
            EXPECT_EQ(check.verdict, cipher::NoteCheck::Verdict::Proven);
            EXPECT_EQ(check.resume.at, 2 * C + 700);
        } else {
            EXPECT_EQ(check.verdict, cipher::NoteCheck::Verdict::CannotTell);
            EXPECT_STREQ(check.why, cipher::WhyUnreadable);
        }
    }
}

// A stretch past the first is read in one call too, and its pages are
// transformed as they are hashed: a read failing in it still ends the run
// at its chunk, with the keystream used for the bytes before it alone, and
// the note left behind finishes the file to the bytes of a whole run.
TEST(NoteCheckOverFaults, AReadFailingInALaterStretchEndsTheRunAtItsChunkAndTheNoteFinishesIt)
{
    constexpr std::int64_t S = 1 << 20;
    const test::ShortStretches stretches(S);
    constexpr std::int64_t total = 2 * S + 3 * C + 100;
    constexpr std::int64_t failsAt = S + 2 * C;
    const std::string original = Pattern(total, 6);
    const auto password = [] { return std::string("sixteen-byte-key"); };
    std::string whole = original;
    cipher::Rc4Rule reference(password);
    reference.Key();
    reference.Apply(reinterpret_cast<std::uint8_t*>(whole.data()), nullptr, whole.size());

    FaultyFile target(original);
    target.badFrom = failsAt + 500;
    cipher::Rc4Rule rule(password);
    MemoryNotes notes;
    Progress progress;
    ASSERT_EQ(cipher::WalkChunks(target, nullptr, total, rule, progress, &notes).failedAt, failsAt);
    EXPECT_EQ(progress.lastDone, failsAt);
    EXPECT_TRUE(target.Bytes() == whole.substr(0, failsAt) + original.substr(failsAt))
        << "wrong bytes before the failure, or bytes changed after it";
    ASSERT_TRUE(notes.stored);

    FaultyFile again(target.Bytes());
    cipher::Rc4Rule finish(password);
    const cipher::NoteCheck check =
        cipher::CheckNote(again, nullptr, total, cipher::DecodeNote(*notes.stored), finish, notes.Boot());
    ASSERT_EQ(check.verdict, cipher::NoteCheck::Verdict::Proven);
    EXPECT_EQ(check.resume.at, failsAt);
    Progress finishing;
    EXPECT_TRUE(cipher::WalkChunks(again, nullptr, total, finish, finishing, &notes, &check.resume).Completed());
    EXPECT_TRUE(again.Bytes() == whole) << "the finish did not reach the bytes of a whole run";
    EXPECT_TRUE(notes.stored) << "the note goes only once the end has been said";
}

// The disk always has reads queued: the stretch after the next is read
// while the walk writes a stretch and takes the barrier (the sync of what
// it wrote, then the next stretch's note) that lets it write the next.
// Each sync here waits, up to a deadline, for a read past the stretch it
// comes before; a walk that read nothing meanwhile fails the count. That
// reading ahead never lets a write come before its stretch's note is the
// power-cut states' to show.
TEST(WalkBarrier, TheStretchAfterTheNextIsReadWhileASyncWaits)
{
    constexpr std::int64_t S = 256 << 10;
    const test::ShortStretches stretches(S);
    constexpr std::int64_t total = 6 * S;
    const std::string original = Pattern(total, 9);
    FaultyFile target(original);
    MemoryNotes notes;
    std::mutex lock;
    std::condition_variable readMore;
    std::int64_t readFrom = -1;
    int overlapped = 0;
    target.afterRead = [&](std::int64_t offset) {
        const std::lock_guard<std::mutex> hold(lock);
        readFrom = std::max(readFrom, offset);
        readMore.notify_all();
    };
    target.duringSync = [&](std::int64_t writtenTo) {
        if (writtenTo == 0 || writtenTo + S >= total)
            return;
        std::unique_lock<std::mutex> hold(lock);
        if (readMore.wait_for(hold, std::chrono::seconds(10), [&] { return readFrom >= writtenTo + S; }))
            ++overlapped;
    };

    cipher::InvertRule rule;
    Progress progress;
    EXPECT_TRUE(cipher::WalkChunks(target, nullptr, total, rule, progress, &notes).Completed());
    EXPECT_EQ(overlapped, 4) << "syncs met by a read of the stretch after the next";
    EXPECT_TRUE(target.Bytes() == Inverted(original));
}

// A store whose room shrinks during a run (another program adding its own
// attributes) takes shorter notes from then on. The stretch after the
// shortened one was read ahead from where it used to start; it must be read
// again from the new end, so that the notes still tile the file and every
// byte is transformed once.
TEST(WalkBarrier, RoomLostMidRunShortensTheStretchesAfterIt)
{
    constexpr std::int64_t S = 1 << 20;
    const test::ShortStretches stretches(S);
    constexpr std::int64_t total = 6 * S;
    const std::string original = Pattern(total, 10);
    FaultyFile target(original);
    MemoryNotes notes;
    std::vector<cipher::RunNote> stored;
    notes.changed = [&](const std::optional<std::string>& bytes) {
        if (!bytes)
            return;
        const std::optional<cipher::RunNote> note = cipher::DecodeNote(*bytes);
        ASSERT_TRUE(note);
        stored.push_back(*note);
        // Room for the note of a shorter stretch alone once the second is
        // stored.
        if (stored.size() == 2)
            notes.room = bytes->size() * 2 / 3;
    };
    cipher::InvertRule rule;
    Progress progress;
    EXPECT_TRUE(cipher::WalkChunks(target, nullptr, total, rule, progress, &notes).Completed());
    EXPECT_TRUE(target.Bytes() == Inverted(original));
    ASSERT_GE(stored.size(), 4u);
    EXPECT_EQ(stored[1].length, S);
    EXPECT_LT(stored[2].length, S) << "the stretch after the room was lost";
    std::int64_t at = 0;
    for (const cipher::RunNote& note : stored) {
        EXPECT_EQ(note.start, at) << "the notes leave a gap or overlap";
        at = note.start + note.length;
    }
    EXPECT_EQ(at, total);
}

// ---------------------------------------------------------------------------
// Real files.

class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        for (;;) {
            root_ = fs::temp_directory_path() / ("morvane-cipher-test-" + std::to_string(rd()) + std::to_string(rd()));
            if (fs::create_directory(root_))
                break;
        }
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Root() const { return root_; }
    std::string operator()(const std::string& name) const { return (root_ / name).string(); }

private:
    fs::path root_;
};

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot set up " << path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(OpenForUpdate, NeverCreatesAMissingFile)
{
    TempDir dir;
    EXPECT_FALSE(cipher::OpenForUpdate(dir("missing.bin")));
    EXPECT_FALSE(fs::exists(dir("missing.bin")));
}

TEST(OpenForUpdate, NeverTruncatesAndRewritesInPlace)
{
    TempDir dir;
    const std::string original = Pattern(65537, 5);
    WriteFile(dir("f.bin"), original);

    {
        const auto file = cipher::OpenForUpdate(dir("f.bin"));
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->Close());
    }
    EXPECT_TRUE(ReadFile(dir("f.bin")) == original) << "opening alone changed the file";

    // What a run does: read a chunk, write it back changed at the same place,
    // move on; the last chunk is a single byte.
    const auto file = cipher::OpenForUpdate(dir("f.bin"));
    ASSERT_TRUE(file);
    std::string chunk(ChunkSize, '\0');
    for (std::int64_t at = 0; at < static_cast<std::int64_t>(original.size()); at += ChunkSize) {
        const std::int64_t len = std::min<std::int64_t>(ChunkSize, std::int64_t(original.size()) - at);
        ASSERT_TRUE(file->ReadAt(at, chunk.data(), len)) << "at " << at;
        for (std::int64_t k = 0; k < len; ++k)
            chunk[k] = static_cast<char>(~chunk[k]);
        ASSERT_TRUE(file->WriteAt(at, chunk.data(), len)) << "at " << at;
    }
    // Reads and writes at offsets leave no position behind that a later
    // read at another offset would start from.
    char first[3];
    ASSERT_TRUE(file->ReadAt(0, first, 3));
    EXPECT_EQ(std::string(first, 3), Inverted(original.substr(0, 3)));
    EXPECT_TRUE(file->Close());

    const std::string after = ReadFile(dir("f.bin"));
    EXPECT_EQ(after.size(), original.size());
    EXPECT_TRUE(after == Inverted(original)) << "file not rewritten in place";
}

// Reads of a real file: true only when every byte asked for arrived.
TEST(ReadAt, TrueOnlyWhenEveryByteArrived)
{
    TempDir dir;
    const std::string content = Pattern(70000, 1);
    WriteFile(dir("f.bin"), content);
    struct Case {
        const char* name;
        std::int64_t offset;
        std::int64_t len;
        bool expected;
    };
    const Case cases[] = {
        {"WholeContent", 0, 70000, true},
        {"FullChunk", 0, ChunkSize, true},
        {"ChunkEndingAtEndOfFile", 60000, 10000, true},
        {"ShortRead", 60000, 10001, false},
        {"OffsetAtTheEnd", 70000, 1, false},
        {"OffsetPastTheEnd", 80000, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = cipher::OpenForReading(dir("f.bin"));
        ASSERT_TRUE(file);
        std::string out(static_cast<std::size_t>(c.len), '\0');
        EXPECT_EQ(file->ReadAt(c.offset, out.data(), c.len), c.expected);
        if (c.expected) {
            EXPECT_TRUE(out == content.substr(static_cast<std::size_t>(c.offset), out.size())) << "wrong bytes";
        }
    }
}

// /dev/full accepts the open and fails every write with "no space left",
// the one real device that fails on demand. The file holds nothing back, so
// even a write of one byte fails at its own chunk, not at the close.
TEST(WriteAt, FalseAtTheChunkWhenTheDiskIsFull)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{65536}}) {
        SCOPED_TRACE(size);
        const auto file = cipher::OpenForUpdate("/dev/full");
        ASSERT_TRUE(file);
        const std::string chunk = Pattern(size, 6);
        EXPECT_FALSE(file->WriteAt(0, chunk.data(), static_cast<std::int64_t>(chunk.size())));
        file->Close();
    }
}

TEST(OpenForReading, RejectsWhatIsNotAnExistingFile)
{
    TempDir dir;
    fs::create_directory(dir("folder"));
    std::error_code noSymlinks; // a privilege on Windows
    fs::create_directory_symlink(dir("folder"), dir("folder.link"), noSymlinks);
    WriteFile(dir("empty.bin"), "");
    WriteFile(dir("data.bin"), "abc");

    struct Case {
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {"folder", false}, {"folder.link", false}, {"missing.bin", false}, {"empty.bin", true}, {"data.bin", true},
    };
    for (const Case& c : cases) {
        if (noSymlinks && std::string(c.name) == "folder.link")
            continue;
        EXPECT_EQ(cipher::OpenForReading(dir(c.name)) != nullptr, c.expected) << c.name;
    }
}

TEST(Size, TellsTheSize)
{
    TempDir dir;
    for (std::size_t n : {0u, 1u, 65537u}) {
        SCOPED_TRACE("size " + std::to_string(n));
        WriteFile(dir("f.bin"), Pattern(n, 7));
        for (const auto& file : {cipher::OpenForReading(dir("f.bin")), cipher::OpenForUpdate(dir("f.bin"))}) {
            ASSERT_TRUE(file);
            std::int64_t size = -1;
            ASSERT_TRUE(file->Size(size));
            EXPECT_EQ(size, static_cast<std::int64_t>(n));
        }
    }
    // A character device has bytes at no offset: an empty file to a run.
    if (fs::exists("/dev/null")) {
        const auto null = cipher::OpenForUpdate("/dev/null");
        ASSERT_TRUE(null);
        std::int64_t size = -1;
        ASSERT_TRUE(null->Size(size));
        EXPECT_EQ(size, 0);
    }
}

#ifndef _WIN32
// A program the front end starts must not inherit the target, which would
// keep it open, and writable, after the run.
TEST(OpenForUpdate, TheDescriptorClosesOnExec)
{
    TempDir dir;
    WriteFile(dir("f.bin"), "abc");
    for (const auto& file : {cipher::OpenForUpdate(dir("f.bin")), cipher::OpenForReading(dir("f.bin"))}) {
        ASSERT_TRUE(file);
        const int flags = ::fcntl(file->Descriptor(), F_GETFD);
        ASSERT_GE(flags, 0);
        EXPECT_TRUE(flags & FD_CLOEXEC);
    }
}
#endif

// ---------------------------------------------------------------------------
// IsSameFile, over spellings of one folder: {dir} is its full path, {base}
// its last component, {rel} a relative way there from the working folder.

class IsSameFileTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        const TempDir& d = *dir_;
        WriteFile(d("a.bin"), "same content");
        WriteFile(d("b.bin"), "same content");
        fs::create_directory(d("sub"));
        fs::create_hard_link(d("a.bin"), d("a.hard"));
        // Symbolic links take a privilege on Windows.
        std::error_code ec;
        fs::create_symlink(d("a.bin"), d("a.link"), ec);
        if (!ec)
            fs::create_symlink(d("a.link"), d("a.link2"), ec);
        symlinks_ = !ec;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    static std::string Spell(std::string pattern)
    {
        const fs::path& root = dir_->Root();
        auto replace = [&pattern](const std::string& from, const std::string& to) {
            for (std::size_t at; (at = pattern.find(from)) != std::string::npos;)
                pattern.replace(at, from.size(), to);
        };
        replace("{dir}", root.string());
        replace("{base}", root.filename().string());
        replace("{rel}", fs::relative(root).string());
        return pattern;
    }

    static TempDir* dir_;
    static bool symlinks_;
};

TempDir* IsSameFileTest::dir_ = nullptr;
bool IsSameFileTest::symlinks_ = false;

TEST_F(IsSameFileTest, TellsOneFileFromTwo)
{
    struct Case {
        const char* a;
        const char* b;
        bool expected;
    };
    const Case cases[] = {
        {"{dir}/a.bin", "{dir}/a.bin", true},
        {"{dir}/a.bin", "{dir}/./a.bin", true},
        {"{dir}/a.bin", "{dir}/sub/../a.bin", true},
        {"{dir}/a.bin", "{dir}/../{base}/a.bin", true},
        {"{dir}/a.bin", "./{rel}/a.bin", true},
        {"{dir}/a.bin", "{dir}/a.hard", true},
        {"{dir}/a.bin", "{dir}/a.link", true},
        {"{dir}/a.link2", "{dir}/a.hard", true},
        {"{dir}/a.bin", "{dir}/b.bin", false},
        {"{dir}/a.bin", "{dir}/missing.bin", false},
        {"{dir}/missing.bin", "{dir}/a.bin", false},
        {"{dir}/missing.bin", "{dir}/missing.bin", false},
        {"{dir}", "{dir}/a.bin", false},
    };
    for (const Case& c : cases) {
        const std::string both = std::string(c.a) + c.b;
        if (!symlinks_ && both.find(".link") != std::string::npos)
            continue;
        // There is no relative way to a folder on another drive.
        if (fs::relative(dir_->Root()).empty() && both.find("{rel}") != std::string::npos)
            continue;
        const std::string a = Spell(c.a), b = Spell(c.b);
        EXPECT_EQ(cipher::IsSameFile(a, b), c.expected) << a << " vs " << b;
    }
}

} // namespace
