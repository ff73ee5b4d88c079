// The note file beside the target on POSIX systems. The folder is held open,
// so that the note file's creation and removal can be made durable with it:
// a note file whose name never reached the disk is no note after a power
// cut.
#include "cipher/NoteFile.h"

#include "cipher/NoteSlots.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cipher {

namespace {

bool SyncDescriptor(int fd)
{
    int result;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

class NoteFileStore final : public NoteStore {
public:
    NoteFileStore(int folder, std::string name, const struct stat& target)
        : folder_(folder),
          name_(std::move(name)),
          file_(NoteFileName(name_)),
          target_(target)
    {
    }
    ~NoteFileStore() override
    {
        if (fd_ >= 0)
            ::close(fd_);
        ::close(folder_);
    }
    NoteFileStore(const NoteFileStore&) = delete;
    NoteFileStore& operator=(const NoteFileStore&) = delete;

    Read Load(std::string& bytes) override
    {
        const int fd = OpenTrusted(O_RDONLY);
        if (fd == -2)
            return Read::Failed;
        if (fd < 0)
            return Read::None;
        std::string note;
        const Read read = ReadNote(fd, note);
        ::close(fd);
        if (read == Read::Found)
            bytes = std::move(note);
        return read;
    }

    Saved Save(const std::string& bytes) override
    {
        const std::string payload = NamedNote(name_, bytes);
        if (bytes.empty() || payload.size() > NoteSlotMost)
            return payload.size() > NoteSlotMost ? Saved::TooLong : Saved::Failed;
        if (fd_ < 0 && !OpenToWrite())
            return Saved::Failed;
        const std::uint64_t number = last_ + 1;
        const std::string slot = EncodeNoteSlot(number, payload);
        std::size_t put = 0;
        while (put < slot.size()) {
            const ssize_t n = ::pwrite(fd_, slot.data() + put, slot.size() - put,
                                       static_cast<off_t>(NoteSlotOffset(number) + put));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Saved::Failed;
            put += static_cast<std::size_t>(n);
        }
        last_ = number;
        return Saved::Stored;
    }

    bool Remove() override
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        last_ = 0;
        // Only a note file this store would read is ours to remove.
        const int fd = OpenTrusted(O_RDONLY);
        if (fd < 0)
            return fd == -1;
        ::close(fd);
        if (::unlinkat(folder_, file_.c_str(), 0) != 0 && errno != ENOENT)
            return false;
        folderChanged_ = true;
        return true;
    }

    // The note file's bytes, then its name in the folder, or its removal.
    bool Sync() override
    {
        if (fd_ >= 0 && !SyncDescriptor(fd_))
            return false;
        if (folderChanged_) {
            if (!SyncDescriptor(folder_))
                return false;
            folderChanged_ = false;
        }
        return true;
    }

    BootId Boot() override { return SystemStart(); }

    std::string Place() const override { return "in " + file_ + " beside it"; }

private:
    // A note file of the target's owner (or the administrator's) that no
    // one may write who may not write the target itself: whoever may
    // rewrite the target can spoil it anyway, and on a volume that keeps no
    // modes (a FAT stick shown to all as writable) that is everyone.
    bool Trusted(const struct stat& st) const
    {
        const bool others = (st.st_mode & S_IWOTH) == 0 || (target_.st_mode & S_IWOTH) != 0;
        const bool group = (st.st_mode & S_IWGRP) == 0 || (target_.st_mode & S_IWOTH) != 0 ||
                           ((target_.st_mode & S_IWGRP) != 0 && st.st_gid == target_.st_gid);
        return S_ISREG(st.st_mode) && (st.st_uid == target_.st_uid || st.st_uid == 0) && others && group;
    }

    // The note file open when it is one this store may trust; -1 when there
    // is none that counts, -2 when that could not be told.
    int OpenTrusted(int access) const
    {
        int fd;
        do
            fd = ::openat(folder_, file_.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return errno == ENOENT || errno == ELOOP ? -1 : -2;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return -2;
        }
        if (!Trusted(st)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // The note of the newest whole slot, numbered into last_.
    Read ReadNote(int fd, std::string& note)
    {
        char buf[2 * NoteSlotSize];
        std::size_t have = 0;
        while (have < sizeof buf) {
            const ssize_t n = ::pread(fd, buf + have, sizeof buf - have, static_cast<off_t>(have));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Read::Failed;
            if (n == 0)
                break;
            have += static_cast<std::size_t>(n);
        }
        return NewestNoteNamed(buf, have, name_, note, last_) ? Read::Found : Read::None;
    }

    // A finish writes on in the note file its note was found in: the last
    // note stays in its slot until the next is whole. A run starts a new one.
    bool OpenToWrite()
    {
        const int fd = OpenTrusted(O_RDWR);
        if (fd == -2)
            return false;
        if (fd >= 0) {
            std::string note;
            last_ = 0;
            const Read read = ReadNote(fd, note);
            if (read == Read::Found) {
                fd_ = fd;
                return true;
            }
            ::close(fd);
            if (read == Read::Failed)
                return false;
        }
        // No note of this file's in it (another name's, whose slots could
        // outnumber ours): a new one.
        return Create();
    }

    // A note file of our own, new: whatever stood under its name was no
    // note this store trusts, or was one the run now replaces.
    bool Create()
    {
        if (::unlinkat(folder_, file_.c_str(), 0) != 0 && errno != ENOENT)
            return false;
        do
            fd_ = ::openat(folder_, file_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0)
            return false;
        folderChanged_ = true;
        last_ = 0;
        // A file system that gives every file the same loose mode (a FAT
        // stick mounted for all to write) would make this note one the
        // store never reads back: better no run than a run no finish can
        // find.
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && st.st_uid != target_.st_uid)
            (void)::fchown(fd_, target_.st_uid, static_cast<gid_t>(-1));
        if (::fstat(fd_, &st) != 0 || !Trusted(st)) {
            Abandon();
            return false;
        }
        return true;
    }

    void Abandon()
    {
        ::close(fd_);
        fd_ = -1;
        ::unlinkat(folder_, file_.c_str(), 0);
    }

    int folder_;
    std::string name_;
    std::string file_;
    struct stat target_;
    // The note file as this run writes it, once it has.
    int fd_ = -1;
    std::uint64_t last_ = 0;
    bool folderChanged_ = false;
};

} // namespace

std::unique_ptr<NoteStore> NoteFileFor(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat target {};
    if (name.empty() || ::stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode))
        return nullptr;
    int fd;
    do
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    // A folder this user may not write takes no note file; a run there is
    // told before it starts.
    if (::faccessat(fd, ".", W_OK, AT_EACCESS) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<NoteFileStore>(fd, name, target);
}

} // namespace cipher
