// Opening the runs' files on POSIX systems, where a path is the bytes the
// file system uses.
#include "cipher/FileStreams.h"

#include <sys/stat.h>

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

} // namespace

bool OpenForUpdate(std::fstream& file, const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && IsStreamOnly(st))
        return false;
    // in|out without trunc or app maps to "r+": the file must exist.
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(path, std::ios::in | std::ios::out | std::ios::binary);
    return file.is_open();
}

bool OpenForReading(std::ifstream& file, const std::string& path)
{
    // The stream library would open a folder for reading and fail only on
    // the first read; a folder is no key file.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (IsStreamOnly(st) || S_ISDIR(st.st_mode)))
        return false;
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(path, std::ios::in | std::ios::binary);
    return file.is_open();
}

} // namespace cipher
