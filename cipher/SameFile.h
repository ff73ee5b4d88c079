#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace cipher {

// True when both paths lead to one file: the same path, another spelling of
// it, a hard link or a symbolic link. XOR of a file with itself zeroes it for
// good, so the key-file run refuses that case.
bool IsSameFile(const std::string& a, const std::string& b);

class SystemFile;

// What a file is, whatever it is called: its volume (device) and its number
// there.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::array<std::uint8_t, 16> id{};
    bool operator==(const FileIdentity&) const = default;
};

// Of the file path leads to now, or of a file open; nullopt when it cannot
// be told.
std::optional<FileIdentity> IdentityOf(const std::string& path);
std::optional<FileIdentity> IdentityOf(const SystemFile& file);

// The same for two files already open, asked of what is open rather than of
// names that may lead elsewhere by the time they are looked up again. True
// when it could be told, with the answer in same; false when it could not,
// which a run that would zero a file on "not the same" takes as the same.
bool TellSameFile(const SystemFile& a, const SystemFile& b, bool& same);

} // namespace cipher
