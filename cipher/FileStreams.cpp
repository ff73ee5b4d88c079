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

bool ReadChunkAt(std::istream& file, std::int64_t offset, char* buf, std::int64_t len)
{
    file.seekg(offset, std::ios::beg);
    if (file.fail())
        return false;
    file.read(buf, len);
    // A short read sets failbit as well, so the count is only trusted after
    // the state has been judged.
    return !file.fail() && file.gcount() == len;
}

bool WriteChunkAt(std::ostream& file, std::int64_t offset, const char* buf, std::int64_t len)
{
    file.seekp(offset, std::ios::beg);
    if (file.fail())
        return false;
    file.write(buf, len);
    // Flushing here ties a failure to the chunk that caused it instead of
    // surfacing later in close().
    file.flush();
    return !file.fail();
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
