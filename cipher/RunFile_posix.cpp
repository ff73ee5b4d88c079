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

// Opening a FIFO waits for a writer, possibly for ever, and a socket cannot be
// opened at all; neither has bytes at offsets. Such a path is refused before
// the open, so the window never freezes on it. Character devices such as
// /dev/null open at once and measure 0 bytes, so they pass. A path that
// cannot be looked at is left to the open to refuse.
bool IsStreamOnly(const struct stat& st)
{
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// The descriptor is not handed on to the programs a front end may start.
// O_NOCTTY: a terminal given as the target does not become this process's.
int OpenExisting(const std::string& path, int access)
{
    int fd;
    do
        fd = ::open(path.c_str(), access | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

std::unique_ptr<SystemFile> OpenForUpdate(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && IsStreamOnly(st))
        return nullptr;
    // Without O_CREAT or O_TRUNC the file must exist and keeps its bytes; a
    // folder is refused by the open itself.
    const int fd = OpenExisting(path, O_RDWR);
    return fd < 0 ? nullptr : std::unique_ptr<SystemFile>(new SystemFile(fd));
}

std::unique_ptr<SystemFile> OpenForReading(const std::string& path)
{
    // A folder opens for reading and fails only on the first read; a folder
    // is no key file. One look at the path serves every check.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (IsStreamOnly(st) || S_ISDIR(st.st_mode)))
        return nullptr;
    const int fd = OpenExisting(path, O_RDONLY);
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
