#include "cipher/ByteRules.h"

#include <cstring>

namespace cipher {

void InvertBytes(std::uint8_t* __restrict buf, std::size_t n) noexcept
{
    for (std::size_t k = 0; k < n; ++k)
        buf[k] = static_cast<std::uint8_t>(~buf[k]);
}

void CycleBytes(std::uint8_t* __restrict buf, std::size_t n) noexcept
{
    // Eight bytes at a time: the vector units shift wide words but not bytes,
    // and masking keeps every nibble inside its own byte.
    constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0u;
    constexpr std::uint64_t low = 0x0F0F0F0F0F0F0F0Fu;
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t w;
        std::memcpy(&w, buf + k, 8);
        w = ((w << 4) & high) | ((w >> 4) & low);
        std::memcpy(buf + k, &w, 8);
    }
    for (; k < n; ++k)
        buf[k] = CycleByte(buf[k]);
}

void XorBytes(std::uint8_t* __restrict buf, const std::uint8_t* __restrict key, std::size_t n) noexcept
{
    for (std::size_t k = 0; k < n; ++k)
        buf[k] = static_cast<std::uint8_t>(buf[k] ^ key[k]);
}

} // namespace cipher
