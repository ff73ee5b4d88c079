#include "cipher/ByteRules.h"

namespace cipher {

void InvertBytes(std::uint8_t* __restrict buf, std::size_t n) noexcept
{
    for (std::size_t k = 0; k < n; ++k)
        buf[k] = static_cast<std::uint8_t>(~buf[k]);
}

void CycleBytes(std::uint8_t* __restrict buf, std::size_t n) noexcept
{
    for (std::size_t k = 0; k < n; ++k)
        buf[k] = CycleByte(buf[k]);
}

void XorBytes(std::uint8_t* __restrict buf, const std::uint8_t* __restrict key, std::size_t n) noexcept
{
    for (std::size_t k = 0; k < n; ++k)
        buf[k] = static_cast<std::uint8_t>(buf[k] ^ key[k]);
}

} // namespace cipher
