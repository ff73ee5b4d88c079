// The note a run keeps on its target, and finishing a run that was killed.
// A kill is simulated from the notes a whole run stored: the file holds the
// run's output up to the kill and its input after it, and carries the last
// note stored before the kill.
#include "ShortStretches.h"
#include "TestFiles.h"

#include "cipher/InPlaceRun.h"
#include "cipher/NoteFile.h"
#include "cipher/NoteHash.h"
#include "cipher/NoteStore.h"
#include "cipher/RunFile.h"
#include "cipher/RunNote.h"
#include "cipher/XorRun.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace test;
using cipher::NoteCheck;
using cipher::NoteCommand;
using cipher::NotePageSize;
using Verdict = cipher::NoteCheck::Verdict;

namespace {

struct FakeNotes {
    std::optional<std::string> stored;
    std::vector<std::string> history;
    // Saves after this many succeed are refused; 0 refuses every one, as a
    // file system without notes does.
    int savesAllowed = 1 << 30;
    // The longest note the store takes, as on a small volume or beside
    // other programs' attributes.
    std::size_t room = SIZE_MAX;
    cipher::BootId boot{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

class FakeStore final : public cipher::NoteStore {
public:
    explicit FakeStore(std::shared_ptr<FakeNotes> notes)
        : notes_(std::move(notes))
    {
    }
    Read Load(std::string& bytes) override
    {
        if (!notes_->stored)
            return Read::None;
        bytes = *notes_->stored;
        return Read::Found;
    }
    Saved Save(const std::string& bytes) override
    {
        if (bytes.size() > notes_->room)
            return Saved::TooLong;
        if (static_cast<int>(notes_->history.size()) >= notes_->savesAllowed)
            return Saved::Failed;
        notes_->history.push_back(bytes);
        notes_->stored = bytes;
        return Saved::Stored;
    }
    bool Remove() override
    {
        notes_->stored.reset();
        return true;
    }
    bool Sync() override { return true; }
    cipher::BootId Boot() override { return notes_->boot; }
    std::string Place() const override { return "in memory"; }

private:
    std::shared_ptr<FakeNotes> notes_;
};

class Quiet final : public cipher::RunObserver {
public:
    std::vector<std::int64_t> advances;
    void SetUp(std::int64_t) override {}
    void Advanced(std::int64_t done) override { advances.push_back(done); }
    void Ended(const cipher::RunEnd&) override {}
};

const std::string Password = "password1";
// The stretch these runs sync after: short, so that a small file spans
// several, and a few groups of pages long.
constexpr std::int64_t Stretch = 1 << 20;
// Three stretches and a part, ending in a short page.
const std::int64_t Size = 3 * Stretch + 5 * cipher::ChunkSize + 1234;

const char* Name(NoteCommand c)
{
    return cipher::CommandName(c);
}

// One command on files in a folder of its own: the target, and the key file
// XOR uses.
class Target {
public:
    explicit Target(NoteCommand command, std::int64_t size = Size)
        : command_(command),
          input_(Pattern(static_cast<std::size_t>(size), 11)),
          key_(Pattern(static_cast<std::size_t>(size), 12))
    {
        WriteFile(dir_("key.bin"), key_);
        WriteFile(path(), input_);
    }

    std::string path() const { return dir_("target.bin"); }
    const Bytes& input() const { return input_; }
    Bytes Output() const { return Transform(input_); }
    Bytes Transform(Bytes b) const
    {
        switch (command_) {
        case NoteCommand::Invert: return RefInvert(std::move(b));
        case NoteCommand::Cycle: return RefCycle(std::move(b));
        case NoteCommand::Rc4: return RefRc4(std::move(b), Password);
        case NoteCommand::Xor: break;
        }
        return RefXor(std::move(b), key_);
    }
    void WriteOtherKey() const { WriteFile(dir_("key.bin"), Pattern(key_.size(), 13)); }

    // A whole run, its notes kept in notes.
    cipher::RunEnd Run(const std::shared_ptr<FakeNotes>& notes, Quiet& observer) const
    {
        if (command_ == NoteCommand::Xor) {
            cipher::XorRun run(path(), dir_("key.bin"), std::make_unique<FakeStore>(notes));
            EXPECT_EQ(run.Refusal(), nullptr);
            return run.Walk(observer);
        }
        cipher::InPlaceRun run(path(), std::make_unique<FakeStore>(notes));
        EXPECT_TRUE(run.IsOpen());
        cipher::InPlaceRules rules([] { return Password; });
        return run.Walk(rules.For(Kind()), observer);
    }

    // Checks the file against the note it carries and, when the bytes prove
    // where the run stopped, finishes it.
    // ended: where the finish's end goes, else it must complete.
    NoteCheck CheckAndFinish(const std::shared_ptr<FakeNotes>& notes, const std::string& password = Password,
                             Quiet* observer = nullptr, cipher::RunEnd* ended = nullptr) const
    {
        Quiet quiet;
        Quiet& seen = observer ? *observer : quiet;
        if (command_ == NoteCommand::Xor) {
            cipher::XorRun run(path(), dir_("key.bin"), std::make_unique<FakeStore>(notes));
            EXPECT_EQ(run.Refusal(), nullptr);
            EXPECT_TRUE(run.Pending().present);
            const NoteCheck check = run.Check();
            if (check.verdict == Verdict::Proven) {
                const cipher::RunEnd end = run.Finish(check, seen);
                if (ended)
                    *ended = end;
                else
                    EXPECT_TRUE(end.Completed());
            }
            return check;
        }
        cipher::InPlaceRun run(path(), std::make_unique<FakeStore>(notes));
        EXPECT_TRUE(run.Pending().present);
        cipher::InPlaceRules rules([password] { return password; });
        cipher::ChunkRule& rule = rules.For(Kind());
        const NoteCheck check = run.Check(rule);
        if (check.verdict == Verdict::Proven) {
            const cipher::RunEnd end = run.Finish(check, rule, seen);
            if (ended)
                *ended = end;
            else
                EXPECT_TRUE(end.Completed());
        }
        return check;
    }

    TransformKind Kind() const
    {
        return command_ == NoteCommand::Invert ? tkInvert : command_ == NoteCommand::Cycle ? tkCycle : tkRc4;
    }

private:
    NoteCommand command_;
    TempDir dir_;
    Bytes input_;
    Bytes key_;
};

// The notes of one whole run, in the order they were stored.
std::vector<cipher::RunNote> NotesOfRun(const Target& target)
{
    auto notes = std::make_shared<FakeNotes>();
    Quiet observer;
    EXPECT_TRUE(target.Run(notes, observer).Completed());
    EXPECT_EQ(ReadFile(target.path()), target.Output());
    EXPECT_FALSE(notes->stored) << "a completed run leaves no note";
    std::vector<cipher::RunNote> decoded;
    for (const std::string& bytes : notes->history) {
        EXPECT_LE(bytes.size(), 4000u);
        decoded.push_back(cipher::DecodeNote(bytes).value());
    }
    return decoded;
}

// The file as a kill at byte at leaves it, with the note stored then.
std::shared_ptr<FakeNotes> Killed(const Target& target, std::int64_t at, const cipher::RunNote& note)
{
    Bytes file = target.input();
    const Bytes output = target.Output();
    std::copy(output.begin(), output.begin() + at, file.begin());
    WriteFile(target.path(), file);
    auto notes = std::make_shared<FakeNotes>();
    notes->stored = cipher::EncodeNote(note);
    return notes;
}

const NoteCommand Commands[] = {NoteCommand::Invert, NoteCommand::Cycle, NoteCommand::Rc4, NoteCommand::Xor};

class EveryCommand : public testing::TestWithParam<NoteCommand> {
    const ShortStretches stretches_{Stretch};
};

INSTANTIATE_TEST_SUITE_P(, EveryCommand, testing::ValuesIn(Commands),
                         [](const testing::TestParamInfo<NoteCommand>& info) { return std::string(Name(info.param)); });

} // namespace

// A note of the longest stretch fits the one block ext4 keeps a file's
// attributes in, and Windows' note slot, with room to spare.
TEST(RunNoteTest, FormatRoundTripsAndRefusesAnythingElse)
{
    cipher::RunNote note;
    note.command = NoteCommand::Rc4;
    note.size = 3 * cipher::NoteStretchSize;
    note.start = cipher::NoteStretchSize;
    note.length = cipher::NoteStretchSize;
    note.boot[3] = 7;
    note.durable = true;
    note.prefixHash = 0x1122334455667788u;
    note.keyCheck = 42;
    std::vector<std::uint64_t> hashes(cipher::NoteStretchSize / NotePageSize);
    std::mt19937_64 random(3);
    for (std::uint64_t& h : hashes)
        h = random();
    cipher::NotePages(note, hashes.data(), hashes.size());
    const std::string bytes = cipher::EncodeNote(note);
    EXPECT_LE(bytes.size(), 3500u);
    EXPECT_EQ(cipher::DecodeNote(bytes), note);

    struct Spoil {
        const char* what;
        std::size_t at;
    };
    for (const Spoil spoil : {Spoil{"magic", 0}, Spoil{"format", 4}, Spoil{"command", 6}, Spoil{"flags", 7},
                              Spoil{"size", 8}, Spoil{"start", 16}, Spoil{"a tag", 100},
                              Spoil{"a group check", bytes.size() - 20}, Spoil{"own hash", bytes.size() - 1}}) {
        std::string spoilt = bytes;
        spoilt[spoil.at] = static_cast<char>(spoilt[spoil.at] ^ 0x40);
        EXPECT_FALSE(cipher::DecodeNote(spoilt)) << spoil.what;
    }
    EXPECT_FALSE(cipher::DecodeNote(bytes.substr(0, bytes.size() - 8))) << "cut short";

    cipher::RunNote tooFewGroups = note;
    tooFewGroups.groups.pop_back();
    EXPECT_FALSE(cipher::DecodeNote(cipher::EncodeNote(tooFewGroups)));
    cipher::RunNote pastTheEnd = note;
    pastTheEnd.start = note.size - 10 * NotePageSize;
    EXPECT_FALSE(cipher::DecodeNote(cipher::EncodeNote(pastTheEnd)));
    cipher::RunNote tooLong = note;
    tooLong.size += NotePageSize;
    tooLong.length += NotePageSize;
    hashes.push_back(1);
    cipher::NotePages(tooLong, hashes.data(), hashes.size());
    EXPECT_FALSE(cipher::DecodeNote(cipher::EncodeNote(tooLong)));
}

// Each stretch's note is stored before its first byte is written: the note
// of a stretch holds the bytes the run found there, and those of the pages
// before it.
TEST_P(EveryCommand, EachStretchIsNotedBeforeItIsWritten)
{
    const Target target(GetParam());
    const std::vector<cipher::RunNote> notes = NotesOfRun(target);
    ASSERT_EQ(notes.size(), 4u);
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const cipher::RunNote& note = notes[k];
        EXPECT_EQ(note.command, GetParam());
        EXPECT_EQ(note.size, Size);
        EXPECT_EQ(note.start, static_cast<std::int64_t>(k) * Stretch);
        EXPECT_EQ(note.length, std::min(Stretch, Size - note.start));
        EXPECT_TRUE(note.durable);
        std::vector<std::uint64_t> hashes;
        for (std::int64_t page = note.start; page < note.start + note.length; page += NotePageSize)
            hashes.push_back(cipher::PageHash(target.input().data() + page,
                                              static_cast<std::size_t>(std::min(NotePageSize, Size - page))));
        cipher::RunNote expected = note;
        cipher::NotePages(expected, hashes.data(), hashes.size());
        EXPECT_EQ(note.tags, expected.tags);
        EXPECT_EQ(note.groups, expected.groups);
        cipher::PrefixHash prefix;
        for (std::int64_t page = 0; page < note.start; page += NotePageSize) {
            const std::uint64_t hash = cipher::PageHash(target.input().data() + page, NotePageSize);
            prefix.AddPages(&hash, 1);
        }
        EXPECT_EQ(note.prefixHash, prefix.Digest());
    }
}

// Killed anywhere, inside a write and between pages too, the file is
// finished to the bytes of a run never stopped, and the note goes.
TEST_P(EveryCommand, AKilledRunIsFinishedToTheSameBytes)
{
    const Target target(GetParam());
    const std::vector<cipher::RunNote> notes = NotesOfRun(target);
    std::vector<std::int64_t> kills = {1,
                                       NotePageSize - 1,
                                       NotePageSize,
                                       cipher::ChunkSize + 3 * NotePageSize,
                                       cipher::ChunkSize + 3 * NotePageSize + 17,
                                       Stretch - 1,
                                       Stretch,
                                       Stretch + 1,
                                       2 * Stretch + 7 * cipher::ChunkSize + 2048,
                                       Size - 1,
                                       Size};
    std::mt19937 random(5);
    for (int k = 0; k < 6; ++k)
        kills.push_back(std::uniform_int_distribution<std::int64_t>(1, Size)(random));

    for (const std::int64_t at : kills) {
        // At a stretch's start the kill may come before or after its note.
        for (const cipher::RunNote& note : notes) {
            if (at < note.start || at > note.start + note.length)
                continue;
            SCOPED_TRACE("killed at " + std::to_string(at) + " with the note of " + std::to_string(note.start));
            auto store = Killed(target, at, note);
            Quiet observer;
            const NoteCheck check = target.CheckAndFinish(store, Password, &observer);
            ASSERT_EQ(check.verdict, Verdict::Proven) << (check.why ? check.why : "");
            // Bytes a transform leaves as they are may count as either.
            EXPECT_LE(check.resume.at, at);
            EXPECT_GE(check.resume.at, note.start);
            ASSERT_FALSE(observer.advances.empty());
            EXPECT_EQ(observer.advances.front(), check.resume.at);
            EXPECT_EQ(ReadFile(target.path()), target.Output());
            EXPECT_FALSE(store->stored);
        }
    }
}

// A note the bytes do not bear out changes nothing, whatever happened to
// the file: edited, restored, its note damaged, the note's machine restarted,
// or another password or key given.
TEST_P(EveryCommand, ANoteTheBytesDoNotProveChangesNothing)
{
    const Target target(GetParam());
    const std::vector<cipher::RunNote> notes = NotesOfRun(target);
    const cipher::RunNote& note = notes[2];
    const std::int64_t at = note.start + 40 * NotePageSize + 100;

    struct Case {
        const char* what;
        std::function<void(Bytes& file, FakeNotes& notes)> spoil;
        Verdict verdict;
    };
    const Target* t = &target;
    const Case cases[] = {
        {"a byte edited before the stretch", [](Bytes& f, FakeNotes&) { f[1000] ^= 1; }, Verdict::CannotTell},
        {"a byte edited in the stretch's untouched part", [&](Bytes& f, FakeNotes&) { f[at + 5000] ^= 1; },
         Verdict::CannotTell},
        {"a byte edited in the stretch's done part", [&](Bytes& f, FakeNotes&) { f[note.start + 3] ^= 1; },
         Verdict::CannotTell},
        {"the original restored", [t](Bytes& f, FakeNotes&) { f = t->input(); }, Verdict::CannotTell},
        {"the size changed", [](Bytes& f, FakeNotes&) { f.pop_back(); }, Verdict::CannotTell},
        {"a page's tag that does not match",
         [&](Bytes&, FakeNotes& n) {
             cipher::RunNote wrong = note;
             wrong.tags[60] ^= 1;
             n.stored = cipher::EncodeNote(wrong);
         },
         Verdict::CannotTell},
        {"a group's check that does not match",
         [&](Bytes&, FakeNotes& n) {
             cipher::RunNote wrong = note;
             wrong.groups[1] ^= 1;
             n.stored = cipher::EncodeNote(wrong);
         },
         Verdict::CannotTell},
        {"a sector torn in the stretch's done part",
         [&](Bytes& f, FakeNotes&) {
             std::copy(t->input().begin() + note.start + NotePageSize + 512,
                       t->input().begin() + note.start + NotePageSize + 1024,
                       f.begin() + note.start + NotePageSize + 512);
         },
         Verdict::CannotTell},
        {"a note of an unknown format", [](Bytes&, FakeNotes& n) { (*n.stored)[4] = 3; }, Verdict::CannotTell},
        {"a restart since a note that was not made durable",
         [&](Bytes&, FakeNotes& n) {
             cipher::RunNote unsynced = note;
             unsynced.durable = false;
             n.stored = cipher::EncodeNote(unsynced);
             n.boot[0] ^= 1;
         },
         Verdict::CannotTell},
        {"a note of another command",
         [&](Bytes&, FakeNotes& n) {
             cipher::RunNote other = note;
             other.command = note.command == NoteCommand::Invert ? NoteCommand::Cycle : NoteCommand::Invert;
             n.stored = cipher::EncodeNote(other);
         },
         Verdict::OtherCommand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto store = Killed(target, at, note);
        Bytes file = ReadFile(target.path());
        c.spoil(file, *store);
        WriteFile(target.path(), file);
        const std::optional<std::string> before = store->stored;
        EXPECT_EQ(target.CheckAndFinish(store).verdict, c.verdict);
        EXPECT_EQ(ReadFile(target.path()), file);
        EXPECT_EQ(store->stored, before);
    }

    if (GetParam() == NoteCommand::Rc4 || GetParam() == NoteCommand::Xor) {
        auto store = Killed(target, at, note);
        const Bytes file = ReadFile(target.path());
        if (GetParam() == NoteCommand::Xor)
            target.WriteOtherKey();
        EXPECT_EQ(target.CheckAndFinish(store, "password2").verdict, Verdict::WrongKey);
        EXPECT_EQ(ReadFile(target.path()), file);
        EXPECT_TRUE(store->stored);
    }
}

// After a power cut any of the stretch's writes may be lost, in any order,
// and the system has restarted. A durable note settles every page on its
// own and finishes the file exactly, pages lost before kept ones too; a note
// that was never made durable speaks only for what a kill leaves.
TEST_P(EveryCommand, APowerCutsMixOfPagesIsFinishedExactly)
{
    const Target target(GetParam());
    const std::vector<cipher::RunNote> notes = NotesOfRun(target);
    const cipher::RunNote& note = notes[1];
    const Bytes output = target.Output();
    std::mt19937 random(9);
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // The whole stretch written and part of it lost: the first page
        // alone, then a random part of the pages, a page or many.
        auto store = Killed(target, note.start + note.length, note);
        Bytes file = ReadFile(target.path());
        for (std::int64_t page = note.start; page < note.start + note.length; page += NotePageSize)
            if (trial == 0 ? page == note.start : random() % 3 == 0)
                std::copy(target.input().begin() + page, target.input().begin() + page + NotePageSize,
                          file.begin() + page);
        WriteFile(target.path(), file);
        store->boot[0] ^= 1;
        const NoteCheck check = target.CheckAndFinish(store);
        ASSERT_EQ(check.verdict, Verdict::Proven);
        EXPECT_EQ(ReadFile(target.path()), output);
        EXPECT_FALSE(store->stored);
    }

    // The same mix under a note that was not made durable, on the system
    // that wrote it: no kill leaves it, so nothing is changed.
    cipher::RunNote unsynced = note;
    unsynced.durable = false;
    auto store = Killed(target, note.start + note.length, unsynced);
    Bytes file = ReadFile(target.path());
    std::copy(target.input().begin() + note.start, target.input().begin() + note.start + NotePageSize,
              file.begin() + note.start);
    WriteFile(target.path(), file);
    EXPECT_EQ(target.CheckAndFinish(store).verdict, Verdict::CannotTell);
    EXPECT_EQ(ReadFile(target.path()), file);
}

// A note an older version left, a whole hash per page, on the system that
// wrote it: a killed run is still finished from it.
TEST_P(EveryCommand, AnOlderNoteIsFinishedOnTheSystemThatWroteIt)
{
    const Target target(GetParam());
    const cipher::RunNote note = NotesOfRun(target)[0];
    // The older layout, written here as that version wrote it: no flags,
    // and each page's whole hash where the tags and group checks are now.
    const auto encodeOlder = [&](const cipher::RunNote& n) {
        std::string out = "MVRN";
        const auto put = [&out](std::uint64_t v, int bytes) {
            for (int k = 0; k < bytes; ++k)
                out.push_back(static_cast<char>(v >> (8 * k)));
        };
        put(1, 2);
        put(static_cast<std::uint8_t>(n.command), 1);
        put(0, 1);
        put(static_cast<std::uint64_t>(n.size), 8);
        put(static_cast<std::uint64_t>(n.start), 8);
        put(static_cast<std::uint64_t>(n.length), 8);
        out.append(reinterpret_cast<const char*>(n.boot.data()), n.boot.size());
        put(n.prefixHash, 8);
        put(n.keyCheck, 8);
        for (std::int64_t page = n.start; page < n.start + n.length; page += NotePageSize)
            put(cipher::PageHash(target.input().data() + page, NotePageSize), 8);
        put(XXH3_64bits(out.data(), out.size()), 8);
        return out;
    };
    const std::int64_t at = 100 * NotePageSize + 300;
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "on the same system");
        auto store = Killed(target, at, note);
        store->stored = encodeOlder(note);
        if (restarted)
            store->boot[0] ^= 1;
        const Bytes file = ReadFile(target.path());
        const NoteCheck check = target.CheckAndFinish(store);
        if (restarted) {
            EXPECT_EQ(check.verdict, Verdict::CannotTell);
            EXPECT_STREQ(check.why, cipher::WhyRestarted);
            EXPECT_EQ(ReadFile(target.path()), file);
        } else {
            ASSERT_EQ(check.verdict, Verdict::Proven);
            EXPECT_EQ(check.resume.at, at);
            EXPECT_EQ(ReadFile(target.path()), target.Output());
        }
    }
}

// A failure keeps the note that still tells the truth, so the file can be
// finished later: a note that cannot be updated stops the run before the
// stretch it would have described.
TEST_P(EveryCommand, ANoteThatCannotBeUpdatedEndsTheRunAndCanBeFinished)
{
    const Target target(GetParam());
    auto notes = std::make_shared<FakeNotes>();
    notes->savesAllowed = 2;
    Quiet observer;
    const cipher::RunEnd end = target.Run(notes, observer);
    EXPECT_EQ(end.failedAt, 2 * Stretch);
    ASSERT_TRUE(notes->stored);
    notes->savesAllowed = 1 << 30;
    const NoteCheck check = target.CheckAndFinish(notes);
    EXPECT_EQ(check.verdict, Verdict::Proven);
    EXPECT_EQ(check.resume.at, 2 * Stretch);
    EXPECT_EQ(ReadFile(target.path()), target.Output());
    EXPECT_FALSE(notes->stored);
}

// A finish that resumed inside a page and was stopped in turn can be
// finished again: its notes start on that page, as it was before the run.
TEST_P(EveryCommand, AFinishStoppedInTurnIsFinishedAgain)
{
    const Target target(GetParam());
    const std::vector<cipher::RunNote> notes = NotesOfRun(target);
    const std::int64_t at = Stretch / 2 + 17;
    auto store = Killed(target, at, notes[0]);
    store->savesAllowed = 2;
    cipher::RunEnd stopped;
    ASSERT_EQ(target.CheckAndFinish(store, Password, nullptr, &stopped).verdict, Verdict::Proven);
    // The rest of the note's stretch, then one more of the run's own.
    const std::int64_t stop = 2 * Stretch;
    EXPECT_EQ(stopped.failedAt, stop);
    store->savesAllowed = 1 << 30;
    const NoteCheck again = target.CheckAndFinish(store);
    EXPECT_EQ(again.verdict, Verdict::Proven);
    EXPECT_EQ(again.resume.at, stop);
    EXPECT_EQ(ReadFile(target.path()), target.Output());
    EXPECT_FALSE(store->stored);
}

// A store that takes no note at all ends the run before its first byte:
// no stretch goes out that a finish could not find.
TEST_P(EveryCommand, AStoreThatTakesNoNoteEndsTheRunWithNothingChanged)
{
    const Target target(GetParam());
    auto notes = std::make_shared<FakeNotes>();
    notes->savesAllowed = 0;
    Quiet observer;
    const cipher::RunEnd end = target.Run(notes, observer);
    EXPECT_EQ(end.failedAt, 0);
    EXPECT_EQ(end.Message(), cipher::StoppedBeforeText(0, Size, cipher::WhyNoteNotStored));
    EXPECT_EQ(ReadFile(target.path()), target.input());
    EXPECT_FALSE(notes->stored);
    EXPECT_TRUE(observer.advances.empty());
}

// A store with little room gets the notes of shorter stretches, each as
// long as fits, and a run cut short among them is finished as any other.
// Room for less than the shortest stretch's note ends the run unchanged.
TEST_P(EveryCommand, AStoreWithLittleRoomGetsShorterStretches)
{
    const std::string note = [] {
        cipher::RunNote n;
        n.length = Stretch;
        const std::vector<std::uint64_t> hashes(Stretch / NotePageSize, 1);
        cipher::NotePages(n, hashes.data(), hashes.size());
        return cipher::EncodeNote(n);
    }();
    struct Case {
        std::size_t room;
        std::int64_t longest;
    };
    // The stretch's note takes 264 bytes, half of it 168, a quarter (the
    // shortest stretch) 120.
    for (const Case c : {Case{note.size(), Stretch}, Case{note.size() - 1, Stretch / 2},
                         Case{note.size() / 2, Stretch / 4}, Case{100, 0}}) {
        SCOPED_TRACE("room for " + std::to_string(c.room) + " bytes");
        const Target target(GetParam());
        auto notes = std::make_shared<FakeNotes>();
        notes->room = c.room;
        Quiet observer;
        const cipher::RunEnd end = target.Run(notes, observer);
        if (c.longest == 0) {
            EXPECT_EQ(end.Message(), cipher::StoppedBeforeText(0, Size, cipher::WhyNoteNotStored));
            EXPECT_EQ(ReadFile(target.path()), target.input());
            continue;
        }
        EXPECT_TRUE(end.Completed());
        EXPECT_EQ(ReadFile(target.path()), target.Output());
        std::int64_t longest = 0;
        for (const std::string& stored : notes->history) {
            EXPECT_LE(stored.size(), c.room);
            const std::optional<cipher::RunNote> decoded = cipher::DecodeNote(stored);
            ASSERT_TRUE(decoded);
            longest = std::max(longest, decoded->length);
        }
        EXPECT_EQ(longest, c.longest);

        // Stopped by a note refused for the run's fourth stretch, then
        // finished with the same room.
        WriteFile(target.path(), target.input());
        auto cut = std::make_shared<FakeNotes>();
        cut->room = c.room;
        cut->savesAllowed = 3;
        const cipher::RunEnd stopped = target.Run(cut, observer);
        EXPECT_EQ(stopped.failedAt, 3 * c.longest);
        cut->savesAllowed = 1 << 30;
        const NoteCheck check = target.CheckAndFinish(cut);
        EXPECT_EQ(check.verdict, Verdict::Proven);
        EXPECT_EQ(ReadFile(target.path()), target.Output());
        EXPECT_FALSE(cut->stored);
    }
}

// The note file beside the target, where the target's file system keeps no
// note of the file's own: both platforms have one.
namespace {

using Read = cipher::NoteStore::Read;
using Saved = cipher::NoteStore::Saved;

// A note of the longest stretch, the largest a run writes; seed tells them
// apart.
std::string LongNote(int seed)
{
    cipher::RunNote note;
    note.size = 4 * cipher::NoteStretchSize;
    note.start = cipher::NoteStretchSize;
    note.length = cipher::NoteStretchSize;
    const std::vector<std::uint64_t> hashes(cipher::NoteStretchSize / NotePageSize, static_cast<std::uint64_t>(seed));
    cipher::NotePages(note, hashes.data(), hashes.size());
    return cipher::EncodeNote(note);
}

std::string FileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutFileBytes(const std::filesystem::path& file, std::size_t at, const std::string& bytes)
{
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(at));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.flush()) << file;
}

// Out of others' way: hidden on Windows; on POSIX, no one but its owner
// may read or write it.
bool KeptApart(const std::filesystem::path& file)
{
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
#else
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
#endif
}

} // namespace

// Notes go into the note file's two slots in turn, and a finish, which opens
// it anew, writes on in it: a kill at any byte of a note leaves the whole
// one before it. The note counts only for the name it was written for; a
// new run's note file is its own, and nothing is left once it is removed.
TEST(RunNoteTest, ANoteFileGivesBackTheNewestWholeNoteOfTheFileItNames)
{
    TempDir dir;
    const std::string path = dir("a.bin");
    const std::string moved = dir("b.bin");
    WriteFile(path, Pattern(1000, 4));
    const std::filesystem::path noteFile = dir.Path(cipher::NoteFileName("a.bin"));
    const std::filesystem::path movedNoteFile = dir.Path(cipher::NoteFileName("b.bin"));
    const std::string notes[] = {LongNote(1), LongNote(2), LongNote(3)};
    std::string loaded;

    auto store = cipher::NoteFileFor(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Place(), "in " + cipher::NoteFileName("a.bin") + " beside it");
    EXPECT_EQ(store->Load(loaded), Read::None);
    EXPECT_FALSE(std::filesystem::exists(noteFile));
    ASSERT_EQ(store->Save(notes[0]), Saved::Stored);
    ASSERT_EQ(store->Save(notes[1]), Saved::Stored);
    EXPECT_TRUE(store->Sync());
    store.reset();
    EXPECT_TRUE(KeptApart(noteFile));
    const std::string before = FileBytes(noteFile);
    {
        auto finish = cipher::NoteFileFor(path);
        ASSERT_EQ(finish->Load(loaded), Read::Found);
        EXPECT_EQ(loaded, notes[1]);
        ASSERT_EQ(finish->Save(notes[2]), Saved::Stored);
        EXPECT_TRUE(finish->Sync());
    }
    const std::string after = FileBytes(noteFile);
    ASSERT_EQ(after.size(), before.size());
    const std::size_t shared = before.compare(0, 4096, after, 0, 4096) == 0 ? 4096 : 0;
    const std::string was = before.substr(shared, 4096);
    const std::string is = after.substr(shared, 4096);
    // A slot: number, length, the target's name with its length, the note,
    // and a hash of them all.
    const std::size_t whole = 12 + 2 + std::string("a.bin").size() + notes[2].size() + 8;
    for (const std::size_t cut : {std::size_t(0), std::size_t(5), std::size_t(12), std::size_t(16), std::size_t(1000),
                                  whole - 1, whole}) {
        SCOPED_TRACE("the third cut after " + std::to_string(cut) + " bytes");
        PutFileBytes(noteFile, shared, is.substr(0, cut) + was.substr(cut));
        ASSERT_EQ(cipher::NoteFileFor(path)->Load(loaded), Read::Found);
        EXPECT_EQ(loaded, cut >= whole ? notes[2] : notes[1]) << "a note cut short was taken, or the one before it lost";
    }

    // Renamed, the file finds no note: neither under its new name, nor in
    // its old note file taken along to that name.
    std::filesystem::rename(path, moved);
    EXPECT_EQ(cipher::NoteFileFor(moved)->Load(loaded), Read::None);
    std::filesystem::copy_file(noteFile, movedNoteFile);
    auto run = cipher::NoteFileFor(moved);
    EXPECT_EQ(run->Load(loaded), Read::None);
    // Its next run's notes are not outnumbered by the other file's.
    ASSERT_EQ(run->Save(notes[0]), Saved::Stored);
    ASSERT_EQ(cipher::NoteFileFor(moved)->Load(loaded), Read::Found)
        << "the run wrote on in a note file whose newer slot is another file's";
    EXPECT_EQ(loaded, notes[0]);

    EXPECT_TRUE(run->Remove());
    EXPECT_TRUE(run->Sync());
    EXPECT_FALSE(std::filesystem::exists(movedNoteFile));
    EXPECT_EQ(cipher::NoteFileFor(moved)->Load(loaded), Read::None);
    EXPECT_TRUE(cipher::NoteFileFor(moved)->Remove()) << "no note left is what Remove is for";
    EXPECT_TRUE(std::filesystem::exists(noteFile)) << "another name's note file was removed";
}

// A run killed with its notes in the note file is finished through it, to
// the bytes of a run never stopped, and the note file goes.
TEST(RunNoteTest, ARunKilledWithItsNoteFileIsFinished)
{
    const ShortStretches stretches(Stretch);
    TempDir dir;
    const std::string path = dir("a.bin");
    const std::filesystem::path noteFile = dir.Path(cipher::NoteFileName("a.bin"));
    const Bytes input = Pattern(2 * Stretch + 3000, 6);
    WriteFile(path, input);

    // The target and its note file as a kill in the second stretch leaves
    // them.
    class Snapshot final : public cipher::RunObserver {
    public:
        Snapshot(std::string path, std::filesystem::path noteFile)
            : path_(std::move(path)),
              noteFile_(std::move(noteFile))
        {
        }
        Bytes target;
        std::string note;
        void SetUp(std::int64_t) override {}
        void Advanced(std::int64_t done) override
        {
            if (note.empty() && done > Stretch + 2 * cipher::ChunkSize) {
                target = ReadFile(path_);
                note = FileBytes(noteFile_);
            }
        }
        void Ended(const cipher::RunEnd&) override {}

    private:
        std::string path_;
        std::filesystem::path noteFile_;
    } snapshot(path, noteFile);

    {
        cipher::InPlaceRun run(path, cipher::NoteFileFor(path));
        ASSERT_TRUE(run.IsOpen());
        EXPECT_FALSE(run.Pending().present);
        cipher::InvertRule rule;
        EXPECT_TRUE(run.Walk(rule, snapshot).Completed());
    }
    EXPECT_FALSE(std::filesystem::exists(noteFile)) << "a completed run left its note file";
    ASSERT_FALSE(snapshot.note.empty());
    ASSERT_NE(snapshot.target, input);

    WriteFile(path, snapshot.target);
    std::ofstream(noteFile, std::ios::binary) << snapshot.note;
    std::filesystem::permissions(noteFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    {
        cipher::InPlaceRun run(path, cipher::NoteFileFor(path));
        ASSERT_TRUE(run.Pending().present);
        ASSERT_TRUE(run.Pending().note);
        EXPECT_EQ(run.Pending().note->start, Stretch);
        cipher::InvertRule rule;
        const NoteCheck check = run.Check(rule);
        ASSERT_EQ(check.verdict, Verdict::Proven) << (check.why ? check.why : "");
        Quiet observer;
        EXPECT_TRUE(run.Finish(check, rule, observer).Completed());
    }
    EXPECT_EQ(ReadFile(path), RefInvert(input));
    EXPECT_FALSE(std::filesystem::exists(noteFile));
}

// Only a plain file takes a note: a device or a folder is told that none
// can be kept.
TEST(RunNoteTest, NoNoteIsKeptForADeviceOrAFolder)
{
    TempDir dir;
    WriteFile(dir("a.bin"), Pattern(1000, 4));
    std::filesystem::create_directory(dir.Path("folder"));
    EXPECT_TRUE(cipher::NoteStoreFor(dir("a.bin"))->Keeps());
#ifdef _WIN32
    const std::string device = "NUL";
#else
    const std::string device = "/dev/null";
#endif
    for (const std::string& path : {device, dir("folder")})
        EXPECT_FALSE(cipher::NoteStoreFor(path)->Keeps()) << path;
}

// Linux keeps the note as an extended attribute, which a test can read.
#ifndef _WIN32
// The real store: the target's extended attribute, there during the run and
// gone after it. It stays with the file the run has open: renamed part-way,
// the file still gets every note and loses the last.
TEST(RunNoteTest, TheNoteIsTheTargetsAttributeWhileTheRunGoes)
{
    const ShortStretches stretches(Stretch);
    TempDir dir;
    const std::string path = dir("a.bin");
    const std::string moved = dir("moved.bin");
    WriteFile(path, Pattern(2 * Stretch, 4));
    if (::setxattr(path.c_str(), "user.morvane.probe", "", 0, 0) != 0)
        GTEST_SKIP() << "the temp folder's file system keeps no user attributes";

    class Peek final : public cipher::RunObserver {
    public:
        Peek(std::string path, std::string moved)
            : path_(std::move(path)),
              moved_(std::move(moved))
        {
        }
        std::vector<std::int64_t> noteStarts;
        void SetUp(std::int64_t) override {}
        void Advanced(std::int64_t) override
        {
            char buf[8192];
            const ssize_t n = ::getxattr(path_.c_str(), "user.morvane.run", buf, sizeof buf);
            ASSERT_GT(n, 0);
            noteStarts.push_back(cipher::DecodeNote(std::string_view(buf, static_cast<std::size_t>(n))).value().start);
            if (path_ != moved_) {
                ASSERT_EQ(::rename(path_.c_str(), moved_.c_str()), 0);
                path_ = moved_;
            }
        }
        void Ended(const cipher::RunEnd&) override {}

    private:
        std::string path_;
        const std::string moved_;
    } peek(path, moved);

    {
        cipher::InPlaceRun run(path);
        EXPECT_FALSE(run.Pending().present);
        cipher::InvertRule rule;
        EXPECT_TRUE(run.Walk(rule, peek).Completed());
        EXPECT_GT(::getxattr(moved.c_str(), "user.morvane.run", nullptr, 0), 0)
            << "the note went before the end was said";
    }
    EXPECT_EQ(peek.noteStarts.front(), 0);
    EXPECT_EQ(peek.noteStarts.back(), Stretch);
    EXPECT_LT(::getxattr(moved.c_str(), "user.morvane.run", nullptr, 0), 0);
    EXPECT_EQ(errno, ENODATA);
    EXPECT_EQ(ReadFile(moved), RefInvert(Pattern(2 * Stretch, 4)));
}

// A note file someone else could have written is no note: in a folder
// others write to, it could steer a finish. It is not removed as the
// target's, and a run puts a note file of its own in its place.
TEST(RunNoteTest, ANoteFileSomeoneElseCouldHaveWrittenIsNoNote)
{
    TempDir dir;
    const std::string path = dir("a.bin");
    const std::string noteFile = dir(cipher::NoteFileName("a.bin"));
    WriteFile(path, Pattern(1000, 4));
    // A note file may be as open to writing as its target: this one is
    // its owner's alone to write.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
    };
    for (const Case c : {Case{"another user's", 1, 0600}, Case{"its group's to write", ::geteuid(), 0620},
                         Case{"anyone's to write", ::geteuid(), 0606}}) {
        SCOPED_TRACE(c.what);
        if (c.owner != ::geteuid() && ::geteuid() != 0)
            continue;
        ASSERT_EQ(cipher::NoteFileFor(path)->Save(LongNote(1)), Saved::Stored);
        ASSERT_EQ(::chown(noteFile.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(noteFile.c_str(), c.mode), 0);
        std::string loaded;
        EXPECT_EQ(cipher::NoteFileFor(path)->Load(loaded), Read::None);
        EXPECT_TRUE(cipher::NoteFileFor(path)->Remove());
        EXPECT_TRUE(std::filesystem::exists(noteFile));

        auto run = cipher::NoteFileFor(path);
        ASSERT_EQ(run->Save(LongNote(2)), Saved::Stored);
        EXPECT_TRUE(KeptApart(noteFile));
        ASSERT_EQ(cipher::NoteFileFor(path)->Load(loaded), Read::Found);
        EXPECT_EQ(loaded, LongNote(2));
        EXPECT_TRUE(run->Remove());
        EXPECT_FALSE(std::filesystem::exists(noteFile));
    }
}
#endif

// Windows keeps the note in a stream, which, unlike an attribute, a killed
// process can leave half rewritten.
#ifdef _WIN32
namespace {

std::string StreamBytes(const std::wstring& stream, LONGLONG at, DWORD n)
{
    const HANDLE h = CreateFileW(stream.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string bytes(n, '\0');
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    DWORD got = 0;
    if (h == INVALID_HANDLE_VALUE || !ReadFile(h, bytes.data(), n, &got, &where))
        got = 0;
    CloseHandle(h);
    bytes.resize(got);
    return bytes;
}

void PutStreamBytes(const std::wstring& stream, LONGLONG at, const std::string& bytes)
{
    const HANDLE h = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    DWORD put = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, &where));
    CloseHandle(h);
}

} // namespace

// Three notes in turn, the third cut short by a kill at any byte, over the
// first in the slot they share: the second is what is read, and it still
// tells the truth, since nothing of the third's stretch was written yet.
TEST(RunNoteTest, AStreamNoteCutShortLeavesTheWholeOneBeforeIt)
{
    TempDir dir;
    const std::string path = dir("a.bin");
    const std::wstring stream = std::wstring(path.begin(), path.end()) + L":morvane.run";
    std::vector<std::string> notes;
    // Notes of the longest stretch, the largest a run writes.
    for (int k = 0; k < 3; ++k) {
        cipher::RunNote note;
        note.size = 4 * cipher::NoteStretchSize;
        note.start = k * cipher::NoteStretchSize;
        note.length = cipher::NoteStretchSize;
        const std::vector<std::uint64_t> hashes(cipher::NoteStretchSize / NotePageSize,
                                                static_cast<std::uint64_t>(k + 1));
        cipher::NotePages(note, hashes.data(), hashes.size());
        notes.push_back(cipher::EncodeNote(note));
    }

    for (const std::size_t cut : {std::size_t(0), std::size_t(5), std::size_t(12), std::size_t(1000),
                                  notes[2].size() + 19, notes[2].size() + 20}) {
        SCOPED_TRACE("the third cut after " + std::to_string(cut) + " bytes");
        DeleteFileW(stream.c_str());
        DeleteFileA(path.c_str());
        WriteFile(path, Pattern(1000, 4));
        auto store = cipher::NoteStoreFor(path);
        // Notes take the two 4 KiB slots in turn; the first and the third
        // share one.
        ASSERT_EQ(store->Save(notes[0]), cipher::NoteStore::Saved::Stored);
        ASSERT_EQ(store->Save(notes[1]), cipher::NoteStore::Saved::Stored);
        const LONGLONG shared = StreamBytes(stream, 12, static_cast<DWORD>(notes[0].size())) == notes[0] ? 0 : 4096;
        const std::string before = StreamBytes(stream, shared, 4096);
        ASSERT_EQ(store->Save(notes[2]), cipher::NoteStore::Saved::Stored);
        const std::string after = StreamBytes(stream, shared, 4096);
        ASSERT_EQ(after.find("MVRN"), 12u) << "the third note is not in the first's slot";

        std::string torn = after.substr(0, std::min(cut, after.size()));
        if (before.size() > torn.size())
            torn += before.substr(torn.size());
        PutStreamBytes(stream, shared, torn);

        std::string loaded;
        ASSERT_EQ(cipher::NoteStoreFor(path)->Load(loaded), cipher::NoteStore::Read::Found);
        EXPECT_EQ(loaded, cut >= notes[2].size() + 20 ? notes[2] : notes[1])
            << "a note cut short was taken, or the one before it lost";
    }
    DeleteFileW(stream.c_str());
}

// A note file that is a link counts as none, whatever it points to: a run
// replaces the link, never writes through it.
TEST(RunNoteTest, ANoteFileThatIsALinkIsNoNote)
{
    TempDir dir;
    const std::string path = dir("a.bin");
    const std::wstring noteFile = dir.Path(cipher::NoteFileName("a.bin")).wstring();
    const std::wstring elsewhere = dir.Path("elsewhere").wstring();
    WriteFile(path, Pattern(1000, 4));
    ASSERT_EQ(cipher::NoteFileFor(path)->Save(LongNote(1)), Saved::Stored);
    ASSERT_TRUE(MoveFileW(noteFile.c_str(), elsewhere.c_str()));
    const std::string linked = FileBytes(elsewhere);
    CreateSymbolicLinkW(noteFile.c_str(), elsewhere.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = GetFileAttributesW(noteFile.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "no symbolic link can be made here";

    std::string loaded;
    EXPECT_EQ(cipher::NoteFileFor(path)->Load(loaded), Read::None);
    ASSERT_EQ(cipher::NoteFileFor(path)->Save(LongNote(2)), Saved::Stored);
    EXPECT_EQ(FileBytes(elsewhere), linked) << "the note went through the link";
    EXPECT_EQ(GetFileAttributesW(noteFile.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    ASSERT_EQ(cipher::NoteFileFor(path)->Load(loaded), Read::Found);
    EXPECT_EQ(loaded, LongNote(2));
}
#endif
