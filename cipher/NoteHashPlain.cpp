// The baseline every x86-64 processor runs (SSE2), and the choice among the
// variants: hashing every page a run writes costs as much as a byte rule,
// so it gets the widest vectors too.
#define MORVANE_HASH_SUFFIX Plain
#include "cipher/NoteHashVariant.inc"

#include "cipher/NoteHash.h"

namespace cipher::detail {

std::uint64_t PageHashAvx2(const void* bytes, std::size_t n);
void PrefixAddAvx2(void* state, const void* bytes, std::size_t n);
std::uint64_t PageHashAvx512(const void* bytes, std::size_t n);
void PrefixAddAvx512(void* state, const void* bytes, std::size_t n);

namespace {

struct HashVariant {
    std::uint64_t (*page)(const void*, std::size_t);
    void (*prefix)(void*, const void*, std::size_t);
};

HashVariant Choose()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        return {PageHashAvx512, PrefixAddAvx512};
    if (__builtin_cpu_supports("avx2"))
        return {PageHashAvx2, PrefixAddAvx2};
#endif
    return {PageHashPlain, PrefixAddPlain};
}

const HashVariant& Chosen()
{
    static const HashVariant variant = Choose();
    return variant;
}

} // namespace

} // namespace cipher::detail

namespace cipher {

std::uint64_t FastHash(const void* bytes, std::size_t n)
{
    return detail::Chosen().page(bytes, n);
}

void PrefixHash::Add(const void* bytes, std::size_t n)
{
    detail::Chosen().prefix(&state_, bytes, n);
}

} // namespace cipher
