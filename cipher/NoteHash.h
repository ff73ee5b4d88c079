// xxHash for the run notes, compiled into the engine from its header alone,
// so that neither platform's build links a library for it.
#pragma once

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstddef>
#include <cstdint>

namespace cipher {

// XXH3 of the bytes, with the widest vectors the processor has; the same
// value on every processor.
std::uint64_t FastHash(const void* bytes, std::size_t n);

// The hash over the page hashes of the pages a run has done so far.
class PrefixHash {
public:
    PrefixHash() { XXH3_64bits_reset(&state_); }
    void Add(const void* bytes, std::size_t n);
    // Each hash as its 8 bytes, least significant first.
    void AddPages(const std::uint64_t* hashes, std::size_t n)
    {
        for (std::size_t k = 0; k < n; ++k) {
            unsigned char le[8];
            for (int b = 0; b < 8; ++b)
                le[b] = static_cast<unsigned char>(hashes[k] >> (8 * b));
            Add(le, sizeof le);
        }
    }
    std::uint64_t Digest() const { return XXH3_64bits_digest(&state_); }

private:
    XXH3_state_t state_;
};

} // namespace cipher
