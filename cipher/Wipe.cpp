#include "cipher/Wipe.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <string.h>
#endif

namespace cipher {

void SecureWipe(void* p, std::size_t n) noexcept
{
    if (p == nullptr || n == 0)
        return;
#ifdef _WIN32
    SecureZeroMemory(p, n);
#else
    explicit_bzero(p, n);
#endif
}

void SecureWipe(std::string& s) noexcept
{
    // The whole buffer, not only the text: a shorter value assigned earlier
    // leaves the tail of a longer one behind.
    SecureWipe(s.data(), s.capacity());
    s.clear();
}

} // namespace cipher
