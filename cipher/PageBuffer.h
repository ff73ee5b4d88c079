// Buffers that file pages are read into, each starting on a page boundary.
// The system copies a cached page into the buffer, and on some processors a
// copy to a destination not aligned like its source is several times
// slower: an AMD EPYC read a cached file at 2.3 GB/s into a buffer 16 bytes
// past a page boundary, which is where new[] of a chunk's size puts it, and
// at 9 GB/s into one on the boundary.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace cipher {

inline constexpr std::size_t PageAlignment = 4096;

struct PageBufferDelete {
    void operator()(char* bytes) const noexcept { ::operator delete[](bytes, std::align_val_t{PageAlignment}); }
};

using PageBuffer = std::unique_ptr<char[], PageBufferDelete>;

// size bytes, at least one, left as they come.
inline PageBuffer NewPageBuffer(std::size_t size)
{
    return PageBuffer(static_cast<char*>(::operator new[](size == 0 ? 1 : size, std::align_val_t{PageAlignment})));
}

} // namespace cipher
