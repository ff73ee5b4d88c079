#include "cipher/SameFile.h"

#include <filesystem>
#include <system_error>

namespace cipher {

bool IsSameFile(const std::string& a, const std::string& b)
{
    // Compares the files' identities (device and file number), not the names.
    std::error_code ec;
    const bool same = std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), ec);
    return !ec && same;
}

} // namespace cipher
