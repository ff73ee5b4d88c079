#include "cipher/SameFile.h"

#include "cipher/RunFile.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace cipher {

bool IsSameFile(const std::string& a, const std::string& b)
{
    // Compares the files' identities (device and file number), not the names.
    std::error_code ec;
    const bool same = std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), ec);
    return !ec && same;
}

bool TellSameFile(const SystemFile& a, const SystemFile& b, bool& same)
{
    struct stat first {}, second {};
    if (::fstat(a.Descriptor(), &first) != 0 || ::fstat(b.Descriptor(), &second) != 0)
        return false;
    same = first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return true;
}

} // namespace cipher
