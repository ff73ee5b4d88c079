// Overwriting secrets once they have served: a password and a keyed RC4
// state left in memory outlive the run in swap, core dumps and whatever reads
// freed memory next.
#pragma once

#include <cstddef>
#include <string>

namespace cipher {

// Zeroes n bytes in a way the compiler may not drop as a dead store.
void SecureWipe(void* p, std::size_t n) noexcept;

// Zeroes the text and empties the string.
void SecureWipe(std::string& s) noexcept;

// Wipes the string when the scope ends, however it ends.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& s) noexcept
        : s_(s)
    {
    }
    ~WipeOnExit() { SecureWipe(s_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string& s_;
};

} // namespace cipher
