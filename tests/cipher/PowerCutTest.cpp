// Every state a power cut can leave a run's target in, and the same command
// run on it after the restart.
//
// A run's writes, syncs, note changes and closing message are recorded
// through its file and note seams. The walk gives them all from its own
// thread (the one that reads ahead only reads), so the record is the order
// the disk was given them in. From that record the states a disk may
// hold after the power goes at each point are rebuilt, on the model of ext4
// with data=ordered, where a rewrite in place is not ordered against the
// journal:
// - bytes written before the file's last completed sync are on the disk;
// - each 4 KiB page written since may hold its content from before or any
//   written since, each page on its own;
// - a note kept in the target's attribute is replaced whole, and note
//   changes reach the disk in the order they were made, all of them up to
//   the last completed fsync and any number after it. A note's own sync is
//   taken as making the note durable and nothing else, which asks more of a
//   run than the real fsync does;
// - the key file an XOR run reads may have been written just before the
//   run, and may be lost until the run has synced it.
//
// A note kept in a note file beside the target, where the file system
// keeps no attributes (FAT, exFAT, shares: no journal orders anything
// there), is written by the real store into a folder of the test's, and
// the fsyncs it makes of the note file and of the folder are taken from
// it. Each 512-byte sector of the note file written since the file's last
// fsync may hold its content from before or any written since, each sector
// on its own, and the file any length it had since; its name, made or
// removed, reaches the disk in order with the folder's other changes, all
// of them up to the folder's last fsync and any number after it, whatever
// the file's own fsync did.
#include "MemoryNotes.h"
#include "ShortStretches.h"
#include "TestFiles.h"

#include "cipher/ChunkRules.h"
#include "cipher/ChunkWalk.h"
#include "cipher/NoteCheck.h"
#include "cipher/NoteFile.h"
#include "cipher/NoteHash.h"
#include "cipher/NoteSlots.h"
#include "cipher/RunNote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace test;
using cipher::NoteCommand;
using cipher::NotePageSize;
using Verdict = cipher::NoteCheck::Verdict;
using test::MemoryNotes;

namespace {

struct Event {
    enum Kind {
        Write,
        DataSync,
        KeySync,
        // The target's attribute.
        NoteSet,
        NoteRemove,
        NoteSync,
        // A note file and its folder.
        FileWrite,
        FileSync,
        Named,
        FolderSync,
        Ended,
    } kind;
    std::int64_t offset = 0;
    Bytes bytes{};
    std::optional<std::string> note{};
    std::int64_t failedAt = -1;
    // FileWrite, FileSync: which note file, numbered from 1 as the record
    // first meets them; Named: the one the note file's name stands for
    // from now on, 0 for none.
    int file = 0;
    // FileWrite: the note file's bytes after the write.
    std::string fileBytes{};
};

using Record = std::vector<Event>;

// A file in memory, its writes and syncs put on record when it has one,
// and a write refused from fullFrom on. A key file puts only its syncs on
// record, as KeySync.
class DiskFile final : public cipher::RunFile {
public:
    DiskFile(Bytes bytes, Record* record, Event::Kind syncs = Event::DataSync)
        : bytes(std::move(bytes)),
          record_(record),
          syncs_(syncs)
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
        if (syncs_ == Event::KeySync)
            ADD_FAILURE() << "the key file was written at " << offset;
        if (offset + len > fullFrom)
            return false;
        std::memcpy(bytes.data() + offset, buf, static_cast<std::size_t>(len));
        if (record_ && syncs_ != Event::KeySync)
            record_->push_back({Event::Write, offset, Bytes(buf, buf + len)});
        return true;
    }
    bool Sync() override
    {
        if (syncsBeforeFailing-- <= 0)
            return false;
        if (record_)
            record_->push_back({syncs_});
        return true;
    }
    bool Close() override { return true; }

private:
    Record* record_;
    Event::Kind syncs_;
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

// The grain a note file is torn at.
constexpr std::size_t SectorSize = 512;

#ifndef _WIN32
// A folder for the note file store to keep its note file in: a file of the
// target's name, whose owner and mode the store goes by (the run's bytes
// are in memory), and beside it the note file a cut left, if any.
class NoteFolder {
public:
    explicit NoteFolder(const std::string& name)
        : target_(dir_(name)),
          noteFile_(dir_(cipher::NoteFileName(name)))
    {
        WriteFile(target_, Bytes(1, 0));
        struct stat st {};
        EXPECT_EQ(::stat(dir_.Path(".").c_str(), &st), 0);
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }

    const std::string& Target() const { return target_; }
    const std::string& NoteFile() const { return noteFile_; }
    bool IsFolder(const struct stat& st) const { return st.st_dev == device_ && st.st_ino == inode_; }
    bool SameDevice(const struct stat& st) const { return st.st_dev == device_; }

    // The note file as a cut left it: these bytes, or none at all.
    void Lay(const std::optional<std::string>& bytes) const
    {
        ASSERT_TRUE(::unlink(noteFile_.c_str()) == 0 || errno == ENOENT);
        if (!bytes)
            return;
        const int fd = ::open(noteFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const ssize_t put = ::write(fd, bytes->data(), bytes->size());
        ::close(fd);
        ASSERT_EQ(put, static_cast<ssize_t>(bytes->size()));
    }

private:
    TempDir dir_;
    std::string target_;
    std::string noteFile_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

class NoteFileOnRecord;
// The store whose folder is on record now, if any.
NoteFileOnRecord* g_onRecord = nullptr;

// The real note file store of a folder, what it does to the note file and
// its name put on record after each call, and each fsync of the file or
// the folder as it is made. The syncs reach the record instead of the
// disk: the model says what they made durable.
class NoteFileOnRecord final : public cipher::NoteStore {
public:
    // fileSyncs, folderSyncs: how many fsyncs of the note file and of the
    // folder succeed before they fail.
    NoteFileOnRecord(const NoteFolder& folder, const cipher::BootId& boot, Record* record, int fileSyncs,
                     int folderSyncs)
        : folder_(folder),
          store_(cipher::NoteFileFor(folder.Target())),
          boot_(boot),
          record_(record),
          fileSyncs_(fileSyncs),
          folderSyncs_(folderSyncs)
    {
        if (!store_) {
            ADD_FAILURE() << "no note file can be kept beside " << folder.Target();
            store_ = cipher::NoNoteStore();
        }
        EXPECT_FALSE(g_onRecord) << "two note folders on record at once";
        g_onRecord = this;
        // The note file a cut left is file 1, on the disk as it is.
        Look(false);
    }
    ~NoteFileOnRecord() override
    {
        store_.reset();
        g_onRecord = nullptr;
        for (const Seen& file : files_)
            ::close(file.fd);
    }
    NoteFileOnRecord(const NoteFileOnRecord&) = delete;
    NoteFileOnRecord& operator=(const NoteFileOnRecord&) = delete;

    Read Load(std::string& bytes) override { return store_->Load(bytes); }
    Saved Save(const std::string& bytes) override
    {
        const Saved saved = store_->Save(bytes);
        Look(true);
        return saved;
    }
    bool Remove() override
    {
        const bool removed = store_->Remove();
        Look(true);
        return removed;
    }
    bool Sync() override
    {
        const bool synced = store_->Sync();
        Look(true);
        return synced;
    }
    // The restart is the test's to tell.
    cipher::BootId Boot() override { return boot_; }
    std::string Place() const override { return store_->Place(); }

    // What fsync(fd) returns when fd is the folder or one of its note
    // files, the sync put on record; nothing for any other file.
    std::optional<int> Synced(int fd)
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !folder_.SameDevice(st))
            return std::nullopt;
        // What was written before the sync is what it makes durable.
        Look(true);
        Event synced{.kind = Event::FolderSync};
        int* left = &folderSyncs_;
        if (!folder_.IsFolder(st)) {
            const int file = Known(st.st_ino);
            if (file == 0 || !S_ISREG(st.st_mode))
                return std::nullopt;
            synced = {.kind = Event::FileSync, .file = file};
            left = &fileSyncs_;
        }
        if ((*left)-- <= 0) {
            errno = EIO;
            return -1;
        }
        if (record_)
            record_->push_back(std::move(synced));
        return 0;
    }

private:
    struct Seen {
        ino_t inode;
        // Held open, so that no note file made later takes its inode
        // number while the record goes on.
        int fd;
        std::string bytes;
    };

    int Known(ino_t inode) const
    {
        for (std::size_t k = 0; k < files_.size(); ++k)
            if (files_[k].inode == inode)
                return static_cast<int>(k + 1);
        return 0;
    }

    static std::string Contents(int fd)
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return {};
        std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t have = 0;
        while (have < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
            if (n <= 0)
                break;
            have += static_cast<std::size_t>(n);
        }
        bytes.resize(have);
        return bytes;
    }

    // Puts on record what changed since the last look: the note file's
    // name first, then the bytes of each note file seen.
    void Look(bool onRecord)
    {
        Record* const record = onRecord ? record_ : nullptr;
        int named = 0;
        struct stat st {};
        if (::lstat(folder_.NoteFile().c_str(), &st) == 0) {
            named = Known(st.st_ino);
            if (named == 0) {
                const int fd = ::open(folder_.NoteFile().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0) {
                    ADD_FAILURE() << "the note file cannot be read back";
                    return;
                }
                files_.push_back({st.st_ino, fd, {}});
                named = static_cast<int>(files_.size());
            }
        }
        if (named != named_ && record) {
            // The store makes a note file of its own only once what stood
            // under its name is gone.
            if (named_ != 0 && named != 0)
                record->push_back({.kind = Event::Named, .file = 0});
            record->push_back({.kind = Event::Named, .file = named});
        }
        named_ = named;
        for (std::size_t k = 0; k < files_.size(); ++k) {
            std::string now = Contents(files_[k].fd);
            if (now == files_[k].bytes)
                continue;
            if (record)
                record->push_back({.kind = Event::FileWrite, .file = static_cast<int>(k + 1), .fileBytes = now});
            files_[k].bytes = std::move(now);
        }
    }

    const NoteFolder& folder_;
    std::unique_ptr<cipher::NoteStore> store_;
    cipher::BootId boot_;
    Record* record_;
    int fileSyncs_;
    int folderSyncs_;
    std::vector<Seen> files_;
    int named_ = 0;
};
#endif

const std::string Password = "power cut password";
const cipher::BootId BeforeTheCut{1, 1, 1};
const cipher::BootId AfterTheRestart{2, 2, 2};
const cipher::BootId AfterTheSecondRestart{3, 3, 3};

enum class Keeper { Attribute, NoteFile };

struct Setup {
    NoteCommand command;
    Keeper keeper;
};

void PrintTo(const Setup& setup, std::ostream* out)
{
    *out << cipher::CommandName(setup.command) << (setup.keeper == Keeper::NoteFile ? " in a note file" : "");
}

// Files end in a short page. With an attribute: three stretches and a
// part.
constexpr std::int64_t AttributeStretch = 512 * 1024;
// With a note file: two stretches and a part, three notes, the third in
// the first one's slot.
// A stretch this long with a name this long makes a slot span two sectors,
// as the programs' 16 MiB stretch's spans seven, so that a slot can be torn.
constexpr std::int64_t NoteFileStretch = 1024 * 1024;
const std::string NoteFileTarget = std::string(246, 'n') + ".bin";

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
    // The note in the target's attribute, and the bytes of the note file
    // whose name is in the target's folder.
    std::optional<std::string> note;
    std::optional<std::string> noteFile;
    // XOR: the key file is on the disk; before, the cut may have lost it.
    bool keyDurable = false;
    // What the run had said by then: completed, or failed at failedAt.
    bool saidCompleted = false;
    std::int64_t saidFailedAt = -1;
};

// Torn: each sector of a note file from before and from the newest write
// by turns.
enum class Pick { Oldest, Newest, Random, Torn };

// A note file's bytes as its last fsync left them, and after each write
// since.
struct NoteFileHistory {
    std::string durable;
    std::vector<std::string> since;
};

// from: what the disk held when the record began.
DiskState Rebuild(const DiskState& from, const Record& record, std::size_t at, Pick pages, Pick notes,
                  std::mt19937& random)
{
    Bytes durable = from.bytes;
    Bytes cache = from.bytes;
    const std::int64_t size = static_cast<std::int64_t>(cache.size());
    // Each page's contents written since the last sync, oldest first.
    std::map<std::int64_t, std::vector<Bytes>> since;
    std::optional<std::string> durableNote = from.note;
    std::vector<std::optional<std::string>> pendingNotes;
    std::map<int, NoteFileHistory> files;
    if (from.noteFile)
        files[1].durable = *from.noteFile;
    int durableName = from.noteFile ? 1 : 0;
    std::vector<int> pendingNames;
    DiskState state;
    state.keyDurable = from.keyDurable;
    for (std::size_t k = 0; k < at; ++k) {
        const Event& e = record[k];
        switch (e.kind) {
        case Event::Write: {
            std::copy(e.bytes.begin(), e.bytes.end(), cache.begin() + e.offset);
            const std::int64_t end = e.offset + static_cast<std::int64_t>(e.bytes.size());
            for (std::int64_t page = e.offset / NotePageSize; page * NotePageSize < end; ++page) {
                const auto start = cache.begin() + page * NotePageSize;
                since[page].emplace_back(start, start + std::min(NotePageSize, size - page * NotePageSize));
            }
            break;
        }
        case Event::DataSync:
            durable = cache;
            since.clear();
            break;
        case Event::KeySync: state.keyDurable = true; break;
        case Event::NoteSet: pendingNotes.push_back(e.note); break;
        case Event::NoteRemove: pendingNotes.push_back(std::nullopt); break;
        case Event::NoteSync:
            if (!pendingNotes.empty())
                durableNote = pendingNotes.back();
            pendingNotes.clear();
            break;
        case Event::FileWrite: files[e.file].since.push_back(e.fileBytes); break;
        case Event::FileSync: {
            NoteFileHistory& file = files[e.file];
            if (!file.since.empty())
                file.durable = file.since.back();
            file.since.clear();
            break;
        }
        case Event::Named: pendingNames.push_back(e.file); break;
        case Event::FolderSync:
            if (!pendingNames.empty())
                durableName = pendingNames.back();
            pendingNames.clear();
            break;
        case Event::Ended:
            state.saidCompleted = e.failedAt < 0;
            state.saidFailedAt = e.failedAt;
            break;
        }
    }
    // turn: the sector's number, for a torn note file.
    const auto choose = [&random](Pick pick, std::size_t most, std::size_t turn = 1) -> std::size_t {
        switch (pick) {
        case Pick::Oldest: return 0;
        case Pick::Newest: return most;
        case Pick::Torn: return turn % 2 ? most : 0;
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

    const std::size_t namesKept = choose(notes, pendingNames.size());
    if (const int named = namesKept > 0 ? pendingNames[namesKept - 1] : durableName; named != 0) {
        const NoteFileHistory& file = files[named];
        const auto version = [&file](std::size_t v) -> const std::string& {
            return v == 0 ? file.durable : file.since[v - 1];
        };
        std::size_t longest = file.durable.size();
        for (const std::string& bytes : file.since)
            longest = std::max(longest, bytes.size());
        // What no kept write reached reads as zeros.
        std::string bytes(longest, '\0');
        for (std::size_t sector = 0; sector * SectorSize < longest; ++sector) {
            const std::string& from = version(choose(notes, file.since.size(), sector));
            const std::size_t start = sector * SectorSize;
            if (start < from.size())
                std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(start),
                            std::min(SectorSize, from.size() - start),
                            bytes.begin() + static_cast<std::ptrdiff_t>(start));
        }
        bytes.resize(version(choose(notes, file.since.size())).size());
        state.noteFile = std::move(bytes);
    }
    return state;
}

std::uint64_t Fingerprint(const DiskState& state)
{
    std::uint64_t print = XXH3_64bits(state.bytes.data(), state.bytes.size());
    for (const std::optional<std::string>* note : {&state.note, &state.noteFile})
        print = print * 1000003 ^ (*note ? XXH3_64bits((*note)->data(), (*note)->size()) + 1 : 0);
    return print * 1000003 ^ static_cast<std::uint64_t>(state.saidFailedAt) * 4 ^
           static_cast<std::uint64_t>(state.saidCompleted) * 2 ^ static_cast<std::uint64_t>(state.keyDurable);
}

// The pages and notes a cut is rebuilt with: the oldest and newest the disk
// may hold, in every pairing, and random mixes of pages; with a note file,
// random mixes of its sectors and name instead of the oldest and newest
// note beside random pages, and a slot torn.
struct Mix {
    Pick pages, notes;
};
const Mix AttributeMixes[] = {{Pick::Oldest, Pick::Oldest}, {Pick::Oldest, Pick::Newest}, {Pick::Newest, Pick::Oldest},
                              {Pick::Newest, Pick::Newest}, {Pick::Random, Pick::Oldest}, {Pick::Random, Pick::Newest}};
const Mix NoteFileMixes[] = {{Pick::Oldest, Pick::Oldest}, {Pick::Oldest, Pick::Newest}, {Pick::Newest, Pick::Oldest},
                             {Pick::Newest, Pick::Newest}, {Pick::Random, Pick::Random}, {Pick::Random, Pick::Torn}};

class PowerCut : public testing::TestWithParam<Setup> {
protected:
    PowerCut()
        : stretch_(Keeps() == Keeper::NoteFile ? NoteFileStretch : AttributeStretch),
          size_((Keeps() == Keeper::NoteFile ? 2 : 3) * stretch_ + 5 * cipher::ChunkSize + 1234),
          stretches_(stretch_),
          input_(Pattern(static_cast<std::size_t>(size_), 21)),
          key_(Pattern(static_cast<std::size_t>(size_), 22))
    {
        output_ = Transform(input_);
#ifndef _WIN32
        if (Keeps() == Keeper::NoteFile)
            folder_.emplace(NoteFileTarget);
#endif
    }

    void SetUp() override
    {
#ifndef _WIN32
        if (Keeps() == Keeper::NoteFile) {
            cipher::RunNote whole;
            whole.length = stretch_;
            const std::vector<std::uint64_t> hashes(static_cast<std::size_t>(stretch_ / NotePageSize), 1);
            cipher::NotePages(whole, hashes.data(), hashes.size());
            ASSERT_GT(cipher::EncodeNoteSlot(1, cipher::NamedNote(NoteFileTarget, cipher::EncodeNote(whole))).size(),
                      SectorSize)
                << "a slot no cut can tear";
        }
#endif
    }

    NoteCommand Command() const
    {
        return GetParam().command;
    }
    Keeper Keeps() const
    {
        return GetParam().keeper;
    }

    Bytes Transform(Bytes b) const
    {
        switch (Command()) {
        case NoteCommand::Invert: return RefInvert(std::move(b));
        case NoteCommand::Cycle: return RefCycle(std::move(b));
        case NoteCommand::Rc4: return RefRc4(std::move(b), Password);
        case NoteCommand::Xor: break;
        }
        return RefXor(std::move(b), key_);
    }

    // What the disk holds before the run: the key file perhaps just
    // written, and not yet on the disk.
    DiskState Start() const
    {
        DiskState start;
        start.bytes = input_;
        return start;
    }

    // The note store a run or a finish on state uses, its notes on record
    // when record is given; noteSyncs, folderSyncs: how many of the note's
    // syncs (a note file's fsyncs) and of its folder's succeed before they
    // fail.
    std::unique_ptr<cipher::NoteStore> Notes(const DiskState& state, const cipher::BootId& boot, Record* record,
                                             int noteSyncs = INT_MAX, [[maybe_unused]] int folderSyncs = INT_MAX)
    {
#ifndef _WIN32
        if (Keeps() == Keeper::NoteFile) {
            folder_->Lay(state.noteFile);
            return std::make_unique<NoteFileOnRecord>(*folder_, boot, record, noteSyncs, folderSyncs);
        }
#endif
        auto notes = NotesOnRecord(state.note, boot, record);
        notes->room = room_;
        notes->syncsBeforeFailing = noteSyncs;
        return notes;
    }

    // A whole run on record; fullFrom: where its writes start to fail;
    // dataSyncs, noteSyncs, folderSyncs: how many of the target's, the
    // note's and the note file folder's syncs succeed before they fail.
    Record Run(std::int64_t fullFrom = INT64_MAX, int dataSyncs = INT_MAX, int noteSyncs = INT_MAX,
               int folderSyncs = INT_MAX)
    {
        Record record;
        DiskFile target(input_, &record);
        target.fullFrom = fullFrom;
        target.syncsBeforeFailing = dataSyncs;
        DiskFile key(key_, &record, Event::KeySync);
        const auto notes = Notes(Start(), BeforeTheCut, &record, noteSyncs, folderSyncs);
        EndOnRecord observer(&record);
        RuleFor rule(Command());
        const cipher::RunEnd end = cipher::WalkChunks(target, Command() == NoteCommand::Xor ? &key : nullptr, size_,
                                                      *rule, observer, notes.get());
        EXPECT_EQ(end.Completed(),
                  fullFrom == INT64_MAX && dataSyncs == INT_MAX && noteSyncs == INT_MAX && folderSyncs == INT_MAX);
        // The front end has said how the run ended; the note may go.
        if (end.Completed())
            cipher::RemoveEndedNote(*notes);
        return record;
    }

    // The same command on the state after the restart, as a front end runs
    // it: a finish where the file carries a note, else a whole run. What
    // fails is reported with the cut's name.
    void RunAgain(const DiskState& state, const std::string& where, const cipher::BootId& boot = AfterTheRestart)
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
        // Bytes XORed with a key file the cut took are lost for good.
        if (Command() == NoteCommand::Xor && !state.keyDurable) {
            ASSERT_TRUE(state.bytes == input_) << "the target was written before its key file was on the disk";
        }

        DiskFile target(state.bytes, nullptr);
        DiskFile key(key_, nullptr);
        DiskFile* keyFile = Command() == NoteCommand::Xor ? &key : nullptr;
        const auto notes = Notes(state, boot, nullptr);
        EndOnRecord observer(nullptr);
        RuleFor rule(Command());
        const cipher::PendingNote pending = cipher::ReadPending(*notes);
        if (!pending.present) {
            if (state.bytes == output_) {
                ASSERT_TRUE(state.saidCompleted) << "a whole file without a note, its end never said";
                return;
            }
            ASSERT_TRUE(state.bytes == input_) << "bytes changed without a note that covers them";
            EXPECT_TRUE(cipher::WalkChunks(target, keyFile, size_, *rule, observer, notes.get()).Completed());
            EXPECT_TRUE(target.bytes == output_);
            return;
        }
        ASSERT_TRUE(pending.note) << "the note left is no note";
        const cipher::NoteCheck check = cipher::CheckNote(target, keyFile, size_, pending.note, *rule, boot);
        ASSERT_EQ(check.verdict, Verdict::Proven) << (check.why ? check.why : "");
        EXPECT_TRUE(
            cipher::WalkChunks(target, keyFile, size_, *rule, observer, notes.get(), &check.resume).Completed());
        EXPECT_TRUE(target.bytes == output_) << "the finish did not reach the bytes of an uninterrupted run";
    }

    // The finish of a state a cut left, on record as a run is; empty when
    // the state holds no note to finish from.
    Record FinishOnRecord(const DiskState& state)
    {
        Record record;
        DiskFile target(state.bytes, &record);
        DiskFile key(key_, &record, Event::KeySync);
        DiskFile* keyFile = Command() == NoteCommand::Xor ? &key : nullptr;
        const auto notes = Notes(state, AfterTheRestart, &record);
        const cipher::PendingNote pending = cipher::ReadPending(*notes);
        if (!pending.present)
            return {};
        EndOnRecord observer(&record);
        RuleFor rule(Command());
        const cipher::NoteCheck check = cipher::CheckNote(target, keyFile, size_, pending.note, *rule, AfterTheRestart);
        EXPECT_EQ(check.verdict, Verdict::Proven);
        if (check.verdict == Verdict::Proven &&
            cipher::WalkChunks(target, keyFile, size_, *rule, observer, notes.get(), &check.resume).Completed())
            cipher::RemoveEndedNote(*notes);
        return record;
    }

    // Every cut of the record, each rebuilt with every mix of the keeper's;
    // the number of states told apart. from: the state the record began
    // in, when it is a finish's.
    int EveryCut(const Record& record, std::mt19937& random, const DiskState* from = nullptr)
    {
        const std::span<const Mix> mixes =
            Keeps() == Keeper::NoteFile ? std::span<const Mix>(NoteFileMixes) : std::span<const Mix>(AttributeMixes);
        const DiskState start = from ? *from : Start();
        // Many cuts leave the same state (the oldest pages stay until a
        // sync, a note file's sync changes nothing but what a later cut may
        // lose): each is finished once.
        std::set<std::uint64_t> seen;
        int states = 0;
        for (std::size_t at = 0; at <= record.size(); ++at) {
            const std::string where = "cut after event " + std::to_string(at) + " of " + std::to_string(record.size());
            for (const Mix mix : mixes) {
                const DiskState state = Rebuild(start, record, at, mix.pages, mix.notes, random);
                if (!seen.insert(Fingerprint(state)).second)
                    continue;
                RunAgain(state, where, from ? AfterTheSecondRestart : AfterTheRestart);
                ++states;
                if (HasFatalFailure())
                    return states;
            }
        }
        return states;
    }

    const std::int64_t stretch_;
    const std::int64_t size_;
    const ShortStretches stretches_;
    // The longest note the attribute takes.
    std::size_t room_ = SIZE_MAX;
    Bytes input_;
    Bytes key_;
    Bytes output_;
#ifndef _WIN32
    std::optional<NoteFolder> folder_;
#endif
};

bool NoteStored(const Event& e)
{
    return e.kind == Event::NoteSet || e.kind == Event::FileWrite;
}

const NoteCommand Commands[] = {NoteCommand::Invert, NoteCommand::Cycle, NoteCommand::Rc4, NoteCommand::Xor};

// The note file keeps whatever note it is given, whatever the command:
// Invert and XOR, whose key file must reach the disk too, are enough.
const NoteCommand NoteFileCommands[] = {NoteCommand::Invert, NoteCommand::Xor};

// The note file store is the POSIX one, whose syncs this test takes over.
const Keeper EveryKeeper[] = {
    Keeper::Attribute,
#ifndef _WIN32
    Keeper::NoteFile,
#endif
};
// An attribute with little room; a note file always has room for a whole
// stretch's note (NoteFileTest below).
const Keeper LittleRoom[] = {Keeper::Attribute};

std::vector<Setup> Setups(std::span<const Keeper> keepers)
{
    std::vector<Setup> setups;
    for (const Keeper keeper : keepers)
        for (const NoteCommand command : keeper == Keeper::NoteFile ? std::span<const NoteCommand>(NoteFileCommands)
                                                                    : std::span<const NoteCommand>(Commands))
            setups.push_back({command, keeper});
    return setups;
}

std::string SetupName(const testing::TestParamInfo<Setup>& info)
{
    return std::string(cipher::CommandName(info.param.command)) +
           (info.param.keeper == Keeper::NoteFile ? "_note_file" : "");
}

INSTANTIATE_TEST_SUITE_P(, PowerCut, testing::ValuesIn(Setups(EveryKeeper)), SetupName);

class PowerCutWithLittleRoom : public PowerCut {};
INSTANTIATE_TEST_SUITE_P(, PowerCutWithLittleRoom, testing::ValuesIn(Setups(LittleRoom)), SetupName);

} // namespace

#ifndef _WIN32
// The note file store calls fsync itself, with no seam between: this takes
// the place of the C library's fsync in the whole test program. While a
// note folder is on record, the syncs of its note files and of the folder
// itself go to the record instead of the disk, and fail when the test says;
// every other file is synced by the system as before.
extern "C" int fsync(int fd)
{
    if (g_onRecord)
        if (const std::optional<int> result = g_onRecord->Synced(fd))
            return *result;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
#endif

// A run that completes, cut anywhere: before its first sync, just after each
// note change, between its last sync and its message, after the message and
// after the note's removal.
TEST_P(PowerCut, EveryStateOfACompletedRunEndsAsAnUninterruptedRun)
{
    const Record record = Run();
    std::mt19937 random(31);
    EXPECT_GE(EveryCut(record, random), 80);
}

// A run whose write fails in its third stretch: after "Cipher failed" the
// bytes before the failure are on the disk and the note finishes the rest.
TEST_P(PowerCut, EveryStateOfAFailedRunEndsAsAnUninterruptedRun)
{
    const Record record = Run(2 * stretch_ + 3 * cipher::ChunkSize + 100);
    ASSERT_EQ(record.back().kind, Event::Ended);
    EXPECT_EQ(record.back().failedAt, 2 * stretch_ + 3 * cipher::ChunkSize);
    std::mt19937 random(32);
    EXPECT_GE(EveryCut(record, random), 50);
}

// A store with room for the notes of half stretches alone (a small
// volume's attribute block): the run and its finish write twice as many
// notes, and every state is finished as well.
TEST_P(PowerCutWithLittleRoom, EveryStateOfARunWithShorterNotesEndsAsAnUninterruptedRun)
{
    cipher::RunNote half;
    half.length = stretch_ / 2;
    const std::vector<std::uint64_t> hashes(static_cast<std::size_t>(stretch_ / 2 / NotePageSize), 1);
    cipher::NotePages(half, hashes.data(), hashes.size());
    room_ = cipher::EncodeNote(half).size();
    const Record record = Run(2 * stretch_ + 3 * cipher::ChunkSize + 100);
    std::int64_t longest = 0;
    for (const Event& e : record)
        if (e.kind == Event::NoteSet)
            longest = std::max(longest, cipher::DecodeNote(*e.note)->length);
    EXPECT_EQ(longest, stretch_ / 2);
    std::mt19937 random(34);
    EXPECT_GE(EveryCut(record, random), 50);
}

// Syncs that fail, the target's, the note's or the note file folder's, in
// the run's first two stretches: the run says it failed no further on than
// what is on the disk, and every state a cut leaves is finished or refused
// with nothing changed.
TEST_P(PowerCut, EveryStateOfARunWhoseSyncFailsEndsAsAnUninterruptedRun)
{
    struct Case {
        const char* what;
        int dataSyncs, noteSyncs, folderSyncs;
        // A run that stops before its first byte leaves few states.
        int states;
    };
    // The first stretch's note, then its data and the second's note; a note
    // file's folder once, for the note file's name.
    const Case cases[] = {
        {"the target's first sync fails", 0, INT_MAX, INT_MAX, 10},    {"its second", 1, INT_MAX, INT_MAX, 10},
        {"the first note's sync fails", INT_MAX, 0, INT_MAX, 2},       {"the second note's", INT_MAX, 1, INT_MAX, 10},
        {"the note file folder's sync fails", INT_MAX, INT_MAX, 0, 2},
    };
    for (const Case& c : cases) {
        if (c.folderSyncs != INT_MAX && Keeps() != Keeper::NoteFile)
            continue;
        SCOPED_TRACE(c.what);
        const Record record = Run(INT64_MAX, c.dataSyncs, c.noteSyncs, c.folderSyncs);
        ASSERT_EQ(record.back().kind, Event::Ended);
        EXPECT_GE(record.back().failedAt, 0) << "a failed sync was not reported";
        std::mt19937 random(36);
        EXPECT_GE(EveryCut(record, random), c.states);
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
    const DiskState onDisk = Rebuild(Start(), record, record.size(), Pick::Oldest, Pick::Newest, random);
    Bytes cached = input_;
    for (const Event& e : record)
        if (e.kind == Event::Write)
            std::copy(e.bytes.begin(), e.bytes.end(), cached.begin() + e.offset);
    ASSERT_FALSE(cached == onDisk.bytes) << "the failed sync left nothing behind in the cache";

    Record finish;
    DiskFile target(cached, &finish);
    DiskFile key(key_, &finish, Event::KeySync);
    DiskFile* keyFile = Command() == NoteCommand::Xor ? &key : nullptr;
    const auto notes = Notes(onDisk, BeforeTheCut, &finish);
    const cipher::PendingNote pending = cipher::ReadPending(*notes);
    ASSERT_TRUE(pending.note);
    EndOnRecord observer(&finish);
    RuleFor rule(Command());
    const cipher::NoteCheck check = cipher::CheckNote(target, keyFile, size_, pending.note, *rule, BeforeTheCut);
    ASSERT_EQ(check.verdict, Verdict::Proven) << (check.why ? check.why : "");
    ASSERT_TRUE(cipher::WalkChunks(target, keyFile, size_, *rule, observer, notes.get(), &check.resume).Completed());
    const DiskState after = Rebuild(onDisk, finish, finish.size(), Pick::Oldest, Pick::Newest, random);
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
        DiskState first = Rebuild(Start(), record, at, Pick::Random, Pick::Newest, random);
        // After the restart the key file, if it is there at all, is on the
        // disk.
        first.keyDurable = true;
        first.saidCompleted = false;
        first.saidFailedAt = -1;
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
        if (NoteStored(record[k]) && ++notesSeen == 2)
            at = k + 6;
    std::mt19937 random(33);
    DiskState state = Rebuild(Start(), record, at, Pick::Newest, Pick::Newest, random);
    const std::int64_t page = stretch_ + 2 * NotePageSize;
    ASSERT_FALSE(
        std::equal(state.bytes.begin() + page, state.bytes.begin() + page + NotePageSize, input_.begin() + page));
    std::copy(input_.begin() + page + 1024, input_.begin() + page + 1536, state.bytes.begin() + page + 1024);

    DiskFile target(state.bytes, nullptr);
    DiskFile key(key_, nullptr);
    const auto notes = Notes(state, AfterTheRestart, nullptr);
    const cipher::PendingNote pending = cipher::ReadPending(*notes);
    ASSERT_TRUE(pending.note);
    RuleFor rule(Command());
    const cipher::NoteCheck check = cipher::CheckNote(target, Command() == NoteCommand::Xor ? &key : nullptr, size_,
                                                      pending.note, *rule, AfterTheRestart);
    EXPECT_EQ(check.verdict, Verdict::CannotTell);
    EXPECT_TRUE(target.bytes == state.bytes);
}

// A note file never has too little room for a note, so its runs keep whole
// stretches: the note of a whole stretch of the programs' fits a slot
// beside the longest name a folder holds, 255 UTF-16 units of a FAT or NTFS
// name, up to three bytes each.
TEST(NoteFileTest, AWholeStretchsNoteFitsASlotBesideTheLongestName)
{
    cipher::RunNote whole;
    whole.length = cipher::NoteStretchSize;
    const std::vector<std::uint64_t> hashes(cipher::NoteStretchSize / NotePageSize, 1);
    cipher::NotePages(whole, hashes.data(), hashes.size());
    EXPECT_LE(cipher::NamedNote(std::string(3 * 255, 'n'), cipher::EncodeNote(whole)).size(), cipher::NoteSlotMost);
}
