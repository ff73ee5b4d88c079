// The runs' files on POSIX systems, where a path is the bytes the file
// system uses.
#include "cipher/RunFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
// sticky folders, applied whatever the system's setting. One's own links,
// and the folder owner's, are followed as ever.
bool Untrusted(const std::string& path, const struct stat& link)
{
    if (link.st_uid == ::geteuid())
        return false;
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return true;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && link.st_uid != st.st_uid;
}

// The descriptor is not handed on to the programs a front end may start.
// O_NOCTTY: a terminal given as the target does not become this process's.
// -1 for anything but a file or device with bytes at offsets (and, for a
// key file, a folder).
int OpenExisting(const std::string& path, int access, bool folderIsNone)
{
    struct stat link {};
    const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (isLink && Untrusted(path, link))
        return -1;
    // O_NONBLOCK: a FIFO opens at once; cleared again for a file.
    int fd;
    do
        fd = ::open(path.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (isLink ? 0 : O_NOFOLLOW));
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st {}, again {};
    const bool refused =
        ::fstat(fd, &st) != 0 || IsStreamOnly(st) || (folderIsNone && S_ISDIR(st.st_mode)) ||
        // The link followed is the one judged, not one swapped in since.
        (isLink && (::lstat(path.c_str(), &again) != 0 || again.st_ino != link.st_ino || again.st_dev != link.st_dev));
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
