// The byte loops compiled for each instruction set, for the tests and the
// benchmark to reach every one of them; the program itself calls the
// dispatching functions of ByteRules.h alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace cipher::detail {

struct ByteRuleVariant {
    const char* name;
    // Whether this processor (and its operating system) runs the variant;
    // calling one that is not supported faults with an illegal instruction.
    bool supported;
    void (*invert)(std::uint8_t* buf, std::size_t n) noexcept;
    void (*cycle)(std::uint8_t* buf, std::size_t n) noexcept;
    // buf[k] ^= key[k]; the two ranges must not overlap.
    void (*xorBytes)(std::uint8_t* buf, const std::uint8_t* key, std::size_t n) noexcept;
};

// Every variant built into the program, plainest first; the first is always
// supported.
std::span<const ByteRuleVariant> ByteRuleVariants() noexcept;

// The variant InvertBytes, CycleBytes and XorBytes use, chosen once.
const ByteRuleVariant& DispatchedByteRules() noexcept;

} // namespace cipher::detail
