#pragma once

#include <string>

namespace cipher {

// True when both paths lead to one file: the same path, another spelling of
// it, a hard link or a symbolic link. XOR of a file with itself zeroes it for
// good, so the key-file run refuses that case.
bool IsSameFile(const std::string& a, const std::string& b);

} // namespace cipher
