#pragma once

#include <string>

namespace cipher {

// True when both paths lead to one file: the same path, another spelling of
// it, a hard link or a symbolic link. XOR of a file with itself zeroes it for
// good, so the key-file run refuses that case.
bool IsSameFile(const std::string& a, const std::string& b);

class SystemFile;

// The same for two files already open, asked of what is open rather than of
// names that may lead elsewhere by the time they are looked up again. True
// when it could be told, with the answer in same; false when it could not,
// which a run that would zero a file on "not the same" takes as the same.
bool TellSameFile(const SystemFile& a, const SystemFile& b, bool& same);

} // namespace cipher
