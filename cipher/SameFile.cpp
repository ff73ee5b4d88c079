/*
 * Reduces a file to its device and inode number, by stat for a path and fstat for an open file,
 * both through Of, so the two kinds of identity compare with each other.
 */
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
    // An error, such as a missing file, also gives false, so false alone does not prove two
    // different files.
    return !ec && same;
}

namespace {

FileIdentity Of(const struct stat& st)
{
    FileIdentity identity;
    identity.volume = static_cast<std::uint64_t>(st.st_dev);
    const auto number = static_cast<std::uint64_t>(st.st_ino);
    // Low byte first: 0x0102 gives id[0] = 2 and id[1] = 1. Bytes 8 to 15 stay zero, which the
    // whole-array comparison relies on.
    for (int k = 0; k < 8; ++k)
        identity.id[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(number >> (8 * k));
    return identity;
}

} // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return Of(st);
}

std::optional<FileIdentity> IdentityOf(const SystemFile& file)
{
    struct stat st {};
    if (::fstat(file.Descriptor(), &st) != 0)
        return std::nullopt;
    return Of(st);
}

bool TellSameFile(const SystemFile& a, const SystemFile& b, bool& same)
{
    const std::optional<FileIdentity> first = IdentityOf(a);
    const std::optional<FileIdentity> second = IdentityOf(b);
    if (!first || !second)
        return false;
    same = *first == *second;
    return true;
}

} // namespace cipher
