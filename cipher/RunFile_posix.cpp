// The runs' files on POSIX systems, where a path is the bytes the file
// system uses.
#include "cipher/RunFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cipher {

namespace {

// Opening a FIFO waits for a writer, possibly for ever, and a socket cannot
// be opened at all; neither has bytes at offsets. So a path is opened
// without waiting and judged by what was opened, not by a look at the path
// before, which another program could swap a FIFO in after. Character
// devices such as /dev/null open at once and measure 0 bytes, so they pass.
bool IsStreamOnly(const struct stat& st)
{
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// A symlink another account owns, in a folder others may write, decides
// where a name leads: the rule the kernel's protected_symlinks applies in
// sticky folders, applied whatever the system's setting, and to every link
// on the way, not only the last. One's own links, and the folder owner's,
// are followed as ever.
bool Untrusted(const struct stat& link, const struct stat& folder)
{
    return link.st_uid != ::geteuid() && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
           link.st_uid != folder.st_uid;
}

// As the kernel allows a path: at most 40 links followed.
constexpr int MostLinks = 40;

// A descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void Reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

int OpenAt(int folder, const char* name, int flags)
{
    int fd;
    do
        fd = ::openat(folder, name, flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The path walked one name at a time, each link judged by its owner and
// its folder before it is followed, and its target read from the link that
// was judged: a link another account swaps in along the way is met as
// what it is, never followed unjudged. The last name is opened with flags;
// -1 when the path leads nowhere or through a link not to follow.
int OpenWalked(const std::string& path, int flags)
{
    std::vector<std::string> names;
    const auto push = [&names](const std::string& text) {
        // Taken from the back, so pushed in reverse.
        std::vector<std::string> parts;
        std::size_t from = 0;
        while (from <= text.size()) {
            const std::size_t slash = std::min(text.find('/', from), text.size());
            if (slash > from)
                parts.push_back(text.substr(from, slash - from));
            from = slash + 1;
        }
        // "a/" names a folder, as the kernel reads it.
        if (!text.empty() && text.back() == '/')
            parts.emplace_back(".");
        names.insert(names.end(), parts.rbegin(), parts.rend());
    };
    if (path.empty())
        return -1;
    Fd folder(OpenAt(AT_FDCWD, path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY));
    push(path);
    int links = 0;
    while (folder.Get() >= 0 && !names.empty()) {
        const std::string name = std::move(names.back());
        names.pop_back();
        const bool last = names.empty();
        struct stat st {};
        if (::fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        if (!S_ISLNK(st.st_mode)) {
            if (last)
                return OpenAt(folder.Get(), name.c_str(), flags | O_NOFOLLOW);
            folder.Reset(OpenAt(folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW));
            continue;
        }
        // The link itself, so that what is judged is what is read.
        const Fd link(OpenAt(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW));
        struct stat linkSt {}, folderSt {};
        if (++links > MostLinks || link.Get() < 0 || ::fstat(link.Get(), &linkSt) != 0 || !S_ISLNK(linkSt.st_mode) ||
            ::fstat(folder.Get(), &folderSt) != 0 || Untrusted(linkSt, folderSt))
            return -1;
        std::string target(static_cast<std::size_t>(std::max<off_t>(linkSt.st_size, 0)) + 1, '\0');
        const ssize_t n = ::readlinkat(link.Get(), "", target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            return -1;
        target.resize(static_cast<std::size_t>(n));
        if (target.front() == '/')
            folder.Reset(OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY));
        // A link as the last name leads to a file; its target's names come
        // before whatever followed it.
        push(target);
    }
    // A path, or a link, that ends in a folder of its own: "/", or a link
    // to it.
    return folder.Get() >= 0 ? OpenAt(folder.Get(), ".", flags) : -1;
}

// The descriptor is not handed on to the programs a front end may start.
// O_NOCTTY: a terminal given as the target does not become this process's.
// -1 for anything but a file or device with bytes at offsets (and, for a
// key file, a folder).
int OpenExisting(const std::string& path, int access, bool folderIsNone)
{
    // O_NONBLOCK: a FIFO opens at once; cleared again for a file.
    const int fd = OpenWalked(path, access | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    const bool refused = ::fstat(fd, &st) != 0 || IsStreamOnly(st) || (folderIsNone && S_ISDIR(st.st_mode));
    const int flags = refused ? -1 : ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::unique_ptr<SystemFile> OpenForUpdate(const std::string& path)
{
    // Without O_CREAT or O_TRUNC the file must exist and keeps its bytes; a
    // folder is refused by the open itself.
    const int fd = OpenExisting(path, O_RDWR, false);
    return fd < 0 ? nullptr : std::unique_ptr<SystemFile>(new SystemFile(fd));
}

std::unique_ptr<SystemFile> OpenForReading(const std::string& path)
{
    // A folder opens for reading and fails only on the first read; a folder
    // is no key file.
    const int fd = OpenExisting(path, O_RDONLY, true);
    return fd < 0 ? nullptr : std::unique_ptr<SystemFile>(new SystemFile(fd));
}

SystemFile::~SystemFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (hold_ >= 0)
        ::close(hold_);
}

// flock holds belong to the open file, not the process: a second run in the
// same process (two windows' worth of clicks) is refused as one in another
// process is, and the hold goes with the last descriptor of that opening.
bool SystemFile::HoldForRun(bool exclusive)
{
    int result;
    do
        result = ::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return errno != EWOULDBLOCK;
    if (hold_ < 0)
        hold_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    return true;
}

bool SystemFile::Size(std::int64_t& size)
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return false;
    if (S_ISREG(st.st_mode)) {
        size = st.st_size;
        return true;
    }
    // A device keeps no size in its status; only the end it reports tells
    // it: a disk's bytes, 0 for /dev/null, none for a terminal. Reads and
    // writes go at offsets of their own, so where this leaves the
    // descriptor's position does not matter.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0)
        return false;
    size = end;
    return true;
}

bool SystemFile::ReadAt(std::int64_t offset, char* buf, std::int64_t len)
{
    while (len > 0) {
        const ssize_t n = ::pread(fd_, buf, static_cast<std::size_t>(len), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // 0: the file ends before the chunk does.
        if (n <= 0)
            return false;
        buf += n;
        offset += n;
        len -= n;
    }
    return true;
}

bool SystemFile::WriteAt(std::int64_t offset, const char* buf, std::int64_t len)
{
    while (len > 0) {
        const ssize_t n = ::pwrite(fd_, buf, static_cast<std::size_t>(len), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would take nothing again.
        if (n <= 0)
            return false;
        buf += n;
        offset += n;
        len -= n;
    }
    return true;
}

bool SystemFile::Sync()
{
    int result;
    do
        result = ::fdatasync(fd_);
    while (result != 0 && errno == EINTR);
    // EINVAL: a file the system keeps no cache of, such as a terminal or
    // /dev/null; what was written to it is as far as it goes.
    return result == 0 || errno == EINVAL;
}

void SystemFile::StartWriteback(std::int64_t offset, std::int64_t len)
{
#ifdef __linux__
    // Only a hint: whatever it does or fails to do, Sync still waits for
    // every byte, so its result is of no use.
    ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(len), SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
    (void)len;
#endif
}

void SystemFile::WillReadInOrder()
{
    // Only a hint, as above.
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void SystemFile::WillRead(std::int64_t offset, std::int64_t len)
{
    ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(len), POSIX_FADV_WILLNEED);
}

bool SystemFile::Close()
{
    // Not retried on EINTR: the descriptor is gone either way, and another
    // thread may already have been given its number. An interrupted close
    // may have lost a write, so it counts as failed.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
}

} // namespace cipher
