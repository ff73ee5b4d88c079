// Notes as the extended attribute user.morvane.run, which ext4, XFS, Btrfs
// and recent tmpfs keep; on a file system that keeps no attributes (FAT,
// exFAT, many shares) in a note file beside the target.
#include "cipher/NoteStore.h"

#include "cipher/NoteFile.h"
#include "cipher/RunFile.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace cipher {

namespace {

constexpr const char* Attribute = "user.morvane.run";

class XattrNoteStore final : public NoteStore {
public:
    // fd: a descriptor of the file's own, or -1 to go by the path.
    XattrNoteStore(std::string path, int fd)
        : path_(std::move(path)),
          fd_(fd)
    {
    }
    ~XattrNoteStore() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    XattrNoteStore(const XattrNoteStore&) = delete;
    XattrNoteStore& operator=(const XattrNoteStore&) = delete;

    Read Load(std::string& bytes) override
    {
        char buf[8192];
        const ssize_t n = fd_ >= 0 ? ::fgetxattr(fd_, Attribute, buf, sizeof buf)
                                   : ::getxattr(path_.c_str(), Attribute, buf, sizeof buf);
        if (n < 0)
            return errno == ENODATA || errno == ENOTSUP ? Read::None : Read::Failed;
        bytes.assign(buf, static_cast<std::size_t>(n));
        return Read::Found;
    }

    Saved Save(const std::string& bytes) override
    {
        if ((fd_ >= 0 ? ::fsetxattr(fd_, Attribute, bytes.data(), bytes.size(), 0)
                      : ::setxattr(path_.c_str(), Attribute, bytes.data(), bytes.size(), 0)) == 0)
            return Saved::Stored;
        // ext4 keeps a file's attributes in one block (1 KiB on small
        // volumes), shared with those of other programs: ENOSPC when they
        // fill it; E2BIG and ERANGE where a value is longer than the file
        // system takes at all.
        return errno == ENOSPC || errno == E2BIG || errno == ERANGE ? Saved::TooLong : Saved::Failed;
    }

    bool Remove() override
    {
        return (fd_ >= 0 ? ::fremovexattr(fd_, Attribute) : ::removexattr(path_.c_str(), Attribute)) == 0 ||
               errno == ENODATA || errno == ENOTSUP;
    }

    // fsync, not fdatasync: an attribute is metadata, which fdatasync may
    // leave in the journal. It is the journal's commit that makes the
    // change durable, with every earlier one, since ext4 commits them in
    // order.
    bool Sync() override
    {
        int fd = fd_;
        if (fd < 0) {
            do
                fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
            while (fd < 0 && errno == EINTR);
            if (fd < 0)
                return false;
        }
        int result;
        do
            result = ::fsync(fd);
        while (result != 0 && errno == EINTR);
        const bool durable = result == 0 || errno == EINVAL;
        if (fd != fd_)
            ::close(fd);
        return durable;
    }

    BootId Boot() override { return SystemStart(); }

    std::string Place() const override { return std::string("in its attribute ") + Attribute; }

private:
    std::string path_;
    int fd_;
};

// Where the notes of the file at path go, fd a descriptor of it or -1. A
// file system that refuses the attribute outright says so on reading it
// already; one that takes it but has no room for a long note says so only
// when it is written, and the run then writes shorter notes.
std::unique_ptr<NoteStore> Choose(const std::string& path, int fd)
{
    struct stat st {};
    if ((fd >= 0 ? ::fstat(fd, &st) : ::stat(path.c_str(), &st)) != 0 || !S_ISREG(st.st_mode)) {
        // A device or anything else but a plain file takes no attribute a
        // user may set, nor a note file of ours.
        if (fd >= 0)
            ::close(fd);
        return NoNoteStore();
    }
    const ssize_t probe = fd >= 0 ? ::fgetxattr(fd, Attribute, nullptr, 0) : ::getxattr(path.c_str(), Attribute, nullptr, 0);
    if (probe >= 0 || errno != ENOTSUP)
        return std::make_unique<XattrNoteStore>(path, fd);
    if (fd >= 0)
        ::close(fd);
    std::unique_ptr<NoteStore> beside = NoteFileFor(path);
    return beside ? std::move(beside) : NoNoteStore();
}

} // namespace

BootId SystemStart()
{
    // A UUID as 36 characters; its 32 hex digits make the 16 bytes.
    BootId id{};
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string text;
    if (!std::getline(in, text))
        return id;
    std::size_t k = 0;
    for (const char c : text) {
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0)
            continue;
        if (k >= 32)
            return BootId{};
        id[k / 2] = static_cast<std::uint8_t>(id[k / 2] | (v << (k % 2 ? 0 : 4)));
        ++k;
    }
    return k == 32 ? id : BootId{};
}

std::unique_ptr<NoteStore> NoteStoreFor(const std::string& path)
{
    return Choose(path, -1);
}

std::unique_ptr<NoteStore> NoteStoreFor(const std::string& path, const SystemFile& file)
{
    // A copy of the run's descriptor, since the note is removed only once
    // the run has closed its own. Without one the store goes by the path,
    // as it always did.
    return Choose(path, ::fcntl(file.Descriptor(), F_DUPFD_CLOEXEC, 0));
}

} // namespace cipher
