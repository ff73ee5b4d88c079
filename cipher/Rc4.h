// RC4 (ARCFOUR) exactly as published: the key schedule and the generator,
// with no keystream bytes dropped, so that files stay compatible with any
// other RC4 implementation.
#pragma once

#include <cstddef>
#include <cstdint>

struct TRc4State {
    std::uint8_t S[256];
    std::uint32_t i;
    std::uint32_t j;
};

// One state for the whole program: runs take turns, never overlap.
extern TRc4State Rc4State;

// key: 1 to 256 bytes, taken as unsigned values.
void Rc4Init(const std::uint8_t* key, std::uint32_t keyLength) noexcept;
std::uint8_t Rc4Next() noexcept;

// Same as buf[k] ^= Rc4Next() for k = 0 .. n-1, at the speed a run needs.
void Rc4XorBytes(std::uint8_t* buf, std::size_t n) noexcept;

// Zeroes the state: a keyed table gives the keystream away, and with it every
// file the password protects.
void Rc4Wipe() noexcept;
