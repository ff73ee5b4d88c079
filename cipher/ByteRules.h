// The byte rules of the in-place and key-file runs, over one chunk at a time.
//
// Each rule is its own inverse, so running a command twice restores a file.
// The loops use the widest vectors the processor has, chosen once at the
// first call, so that a chunk of 64 KiB costs about as much as a memcpy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cipher {

// Swaps the two nibbles: the one rotation of eight bits that moves every bit
// and is its own inverse. Files already transformed depend on this exact
// permutation, so it must never change.
constexpr std::uint8_t CycleByte(std::uint8_t b) noexcept
{
    return static_cast<std::uint8_t>((b << 4) | (b >> 4));
}

void InvertBytes(std::uint8_t* buf, std::size_t n) noexcept;
void CycleBytes(std::uint8_t* buf, std::size_t n) noexcept;
// buf[k] ^= key[k]; the two ranges must not overlap.
void XorBytes(std::uint8_t* __restrict buf, const std::uint8_t* __restrict key, std::size_t n) noexcept;

} // namespace cipher
