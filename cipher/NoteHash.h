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

// The hash of the bytes a run has written so far, fed chunk by chunk.
class PrefixHash {
public:
    PrefixHash() { XXH3_64bits_reset(&state_); }
    void Add(const void* bytes, std::size_t n);
    std::uint64_t Digest() const { return XXH3_64bits_digest(&state_); }

private:
    XXH3_state_t state_;
};

} // namespace cipher
