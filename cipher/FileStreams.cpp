#include "cipher/FileStreams.h"

namespace cipher {

bool MeasureSize(std::istream& file, std::int64_t& size)
{
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    file.seekg(0, std::ios::beg);
    if (file.fail() || end < 0)
        return false;
    size = end;
    return true;
}

bool ReadChunkAt(std::istream& file, StreamCursor& cursor, std::int64_t offset, char* buf, std::int64_t len)
{
    if (cursor.at != offset) {
        cursor.at = StreamCursor::Unknown;
        file.seekg(offset, std::ios::beg);
        if (file.fail())
            return false;
    }
    file.read(buf, len);
    // A short read sets failbit as well, so the count is only trusted after
    // the state has been judged.
    const bool read = !file.fail() && file.gcount() == len;
    cursor.at = read ? offset + len : StreamCursor::Unknown;
    return read;
}

bool WriteChunkAt(std::ostream& file, StreamCursor& cursor, std::int64_t offset, const char* buf, std::int64_t len)
{
    // Reading a chunk moves past it, so the target's write always comes here
    // with a seek back to the chunk's start.
    if (cursor.at != offset) {
        cursor.at = StreamCursor::Unknown;
        file.seekp(offset, std::ios::beg);
        if (file.fail())
            return false;
    }
    file.write(buf, len);
    // A stream that may hold bytes back is flushed, so that a failure is
    // tied to the chunk that caused it instead of surfacing later in close().
    if (!cursor.writesThrough)
        file.flush();
    const bool written = !file.fail();
    cursor.at = written ? offset + len : StreamCursor::Unknown;
    return written;
}

bool StillReaches(std::iostream& file, StreamCursor& cursor, std::int64_t offset, std::int64_t len, std::int64_t size)
{
    // One seek from the end both moves to offset and, landing there, shows
    // the file still has its size: the write then needs no seek of its own.
    // It is one system call per chunk, as the walk without notes makes.
    const std::streamoff at = file.rdbuf()->pubseekoff(offset - size, std::ios::end, std::ios::in | std::ios::out);
    if (at == offset) {
        cursor.at = offset;
        return true;
    }
    // Shortened, or grown, which does no harm.
    cursor.at = StreamCursor::Unknown;
    const std::streamoff end = file.rdbuf()->pubseekoff(0, std::ios::end, std::ios::in | std::ios::out);
    return end >= offset + len;
}

bool CloseFile(std::fstream& file)
{
    // The last read may have left eofbit or failbit behind; only close()'s
    // own outcome matters here.
    file.clear();
    file.close();
    return !file.fail();
}

void CloseFile(std::ifstream& file)
{
    file.close();
}

} // namespace cipher
