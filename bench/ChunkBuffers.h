// The chunk the cipher benchmarks work on: the size a run reads and writes
// at a time, filled with the same pseudo-random bytes for every benchmark
// that asks with the same seed.
#pragma once

#include "cipher/PageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <random>

namespace bench {

inline constexpr std::size_t kChunk = 65536;

// One chunk on a page boundary, as a run's buffers are: a copy between
// buffers aligned differently, or loads that straddle cache lines, would
// time something no run does.
class Chunk {
public:
    std::uint8_t* data() const { return reinterpret_cast<std::uint8_t*>(bytes_.get()); }

private:
    cipher::PageBuffer bytes_ = cipher::NewPageBuffer(kChunk);
};

inline Chunk Filled(std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Chunk out;
    for (std::size_t k = 0; k < kChunk; ++k)
        out.data()[k] = static_cast<std::uint8_t>(rng());
    return out;
}

} // namespace bench
