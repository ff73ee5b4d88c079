// The chunk the cipher benchmarks work on: the size a run reads and writes
// at a time, filled with the same pseudo-random bytes for every benchmark
// that asks with the same seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace bench {

inline constexpr std::size_t kChunk = 65536;

inline std::vector<std::uint8_t> Filled(std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(kChunk);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

} // namespace bench
