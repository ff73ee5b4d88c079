#include "cipher/ByteRules.h"

#include "cipher/ByteRuleVariants.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define MORVANE_X86 1
#include <immintrin.h>
#else
#define MORVANE_X86 0
#endif

namespace cipher {

namespace {

// The portable loops: the whole program on processors other than x86, and
// the tails shorter than a vector of the SSE2 and AVX2 loops.

void InvertPlain(std::uint8_t* __restrict buf, std::size_t n) noexcept
{
    for (std::size_t k = 0; k < n; ++k)
        buf[k] = static_cast<std::uint8_t>(~buf[k]);
}

void CyclePlain(std::uint8_t* __restrict buf, std::size_t n) noexcept
{
    // Eight bytes at a time: shifting a whole word moves nibbles across byte
    // boundaries, and the masks then keep every nibble inside its own byte.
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

void XorPlain(std::uint8_t* __restrict buf, const std::uint8_t* __restrict key, std::size_t n) noexcept
{
    for (std::size_t k = 0; k < n; ++k)
        buf[k] = static_cast<std::uint8_t>(buf[k] ^ key[k]);
}

#if MORVANE_X86

// Each wider variant is compiled for its own instruction set inside a
// program built for the baseline, so one binary runs on every x86-64 and
// uses what the processor has. The loads and stores are unaligned: a chunk
// or a key may start anywhere, and on these processors an unaligned access
// that happens to be aligned costs nothing extra.

#if defined(__SSE2__)
// SSE2 is part of x86-64 itself. The compiler vectorises Invert and XOR on
// its own, but not the nibble swap: there is no byte shift, so the swap
// shifts 16-bit lanes and masks, as the plain loop does with 64-bit words.
void CycleSse2(std::uint8_t* buf, std::size_t n) noexcept
{
    const __m128i low = _mm_set1_epi8(0x0F);
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + k));
        const __m128i up = _mm_andnot_si128(low, _mm_slli_epi16(v, 4));
        const __m128i down = _mm_and_si128(low, _mm_srli_epi16(v, 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + k), _mm_or_si128(up, down));
    }
    CyclePlain(buf + k, n - k);
}
#endif

// Two vectors a step keep the loop's own instructions from limiting it; the
// last vector and the bytes after it go one at a time.
#define MORVANE_AVX2 __attribute__((target("avx2")))

MORVANE_AVX2 void InvertAvx2(std::uint8_t* buf, std::size_t n) noexcept
{
    const __m256i ones = _mm256_set1_epi8(-1);
    auto* p = reinterpret_cast<__m256i*>(buf);
    std::size_t k = 0;
    for (; k + 64 <= n; k += 64, p += 2) {
        const __m256i a = _mm256_loadu_si256(p);
        const __m256i b = _mm256_loadu_si256(p + 1);
        _mm256_storeu_si256(p, _mm256_xor_si256(a, ones));
        _mm256_storeu_si256(p + 1, _mm256_xor_si256(b, ones));
    }
    if (k + 32 <= n) {
        _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), ones));
        k += 32;
    }
    InvertPlain(buf + k, n - k);
}

MORVANE_AVX2 inline __m256i CycleVectorAvx2(__m256i v, __m256i low)
{
    return _mm256_or_si256(_mm256_andnot_si256(low, _mm256_slli_epi16(v, 4)),
                           _mm256_and_si256(low, _mm256_srli_epi16(v, 4)));
}

MORVANE_AVX2 void CycleAvx2(std::uint8_t* buf, std::size_t n) noexcept
{
    const __m256i low = _mm256_set1_epi8(0x0F);
    auto* p = reinterpret_cast<__m256i*>(buf);
    std::size_t k = 0;
    for (; k + 64 <= n; k += 64, p += 2) {
        const __m256i a = _mm256_loadu_si256(p);
        const __m256i b = _mm256_loadu_si256(p + 1);
        _mm256_storeu_si256(p, CycleVectorAvx2(a, low));
        _mm256_storeu_si256(p + 1, CycleVectorAvx2(b, low));
    }
    if (k + 32 <= n) {
        _mm256_storeu_si256(p, CycleVectorAvx2(_mm256_loadu_si256(p), low));
        k += 32;
    }
    CyclePlain(buf + k, n - k);
}

MORVANE_AVX2 void XorAvx2(std::uint8_t* buf, const std::uint8_t* key, std::size_t n) noexcept
{
    auto* p = reinterpret_cast<__m256i*>(buf);
    const auto* q = reinterpret_cast<const __m256i*>(key);
    std::size_t k = 0;
    for (; k + 64 <= n; k += 64, p += 2, q += 2) {
        const __m256i a = _mm256_xor_si256(_mm256_loadu_si256(p), _mm256_loadu_si256(q));
        const __m256i b = _mm256_xor_si256(_mm256_loadu_si256(p + 1), _mm256_loadu_si256(q + 1));
        _mm256_storeu_si256(p, a);
        _mm256_storeu_si256(p + 1, b);
    }
    if (k + 32 <= n) {
        _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), _mm256_loadu_si256(q)));
        k += 32;
    }
    XorPlain(buf + k, key + k, n - k);
}

// One 64-byte vector a step; the tail is one masked load and store, which
// touch none of the bytes past the end.
#define MORVANE_AVX512 __attribute__((target("avx512f,avx512bw")))

MORVANE_AVX512 inline __mmask64 TailMask(std::size_t left)
{
    // Only called with 1 to 63 bytes left.
    return (1ull << left) - 1;
}

MORVANE_AVX512 void InvertAvx512(std::uint8_t* buf, std::size_t n) noexcept
{
    const __m512i ones = _mm512_set1_epi8(-1);
    std::size_t k = 0;
    for (; k + 64 <= n; k += 64)
        _mm512_storeu_si512(buf + k, _mm512_xor_si512(_mm512_loadu_si512(buf + k), ones));
    if (k < n) {
        const __mmask64 m = TailMask(n - k);
        _mm512_mask_storeu_epi8(buf + k, m, _mm512_xor_si512(_mm512_maskz_loadu_epi8(m, buf + k), ones));
    }
}

MORVANE_AVX512 inline __m512i CycleVectorAvx512(__m512i v, __m512i high)
{
    // Takes the left-shifted bits where the mask is set and the right-shifted
    // bits elsewhere, in one instruction.
    // The shifts are the zero-masked forms because GCC 12 warns that the
    // plain ones read an uninitialised register, which they do not use.
    const __m512i up = _mm512_maskz_slli_epi64(0xFF, v, 4);
    const __m512i down = _mm512_maskz_srli_epi64(0xFF, v, 4);
    return _mm512_ternarylogic_epi64(high, up, down, 0xCA);
}

MORVANE_AVX512 void CycleAvx512(std::uint8_t* buf, std::size_t n) noexcept
{
    const __m512i high = _mm512_set1_epi8(static_cast<char>(0xF0));
    std::size_t k = 0;
    for (; k + 64 <= n; k += 64)
        _mm512_storeu_si512(buf + k, CycleVectorAvx512(_mm512_loadu_si512(buf + k), high));
    if (k < n) {
        const __mmask64 m = TailMask(n - k);
        _mm512_mask_storeu_epi8(buf + k, m, CycleVectorAvx512(_mm512_maskz_loadu_epi8(m, buf + k), high));
    }
}

MORVANE_AVX512 void XorAvx512(std::uint8_t* buf, const std::uint8_t* key, std::size_t n) noexcept
{
    std::size_t k = 0;
    for (; k + 64 <= n; k += 64)
        _mm512_storeu_si512(buf + k, _mm512_xor_si512(_mm512_loadu_si512(buf + k), _mm512_loadu_si512(key + k)));
    if (k < n) {
        const __mmask64 m = TailMask(n - k);
        const __m512i v = _mm512_xor_si512(_mm512_maskz_loadu_epi8(m, buf + k), _mm512_maskz_loadu_epi8(m, key + k));
        _mm512_mask_storeu_epi8(buf + k, m, v);
    }
}

#endif // MORVANE_X86

using Variants = std::array<detail::ByteRuleVariant, MORVANE_X86 ? 3 : 1>;

Variants MakeVariants() noexcept
{
#if MORVANE_X86
    // Needed when this runs before the runtime's own constructors, from
    // another file's static initialiser.
    __builtin_cpu_init();
#if defined(__SSE2__)
    const detail::ByteRuleVariant baseline{"sse2", true, InvertPlain, CycleSse2, XorPlain};
#else
    const detail::ByteRuleVariant baseline{"plain", true, InvertPlain, CyclePlain, XorPlain};
#endif
    return {{
        baseline,
        {"avx2", __builtin_cpu_supports("avx2") != 0, InvertAvx2, CycleAvx2, XorAvx2},
        {"avx512bw", __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"), InvertAvx512, CycleAvx512,
         XorAvx512},
    }};
#else
    return {{{"plain", true, InvertPlain, CyclePlain, XorPlain}}};
#endif
}

} // namespace

namespace detail {

std::span<const ByteRuleVariant> ByteRuleVariants() noexcept
{
    static const Variants variants = MakeVariants();
    return variants;
}

const ByteRuleVariant& DispatchedByteRules() noexcept
{
    // The widest variant the processor runs.
    static const ByteRuleVariant& chosen = []() -> const ByteRuleVariant& {
        const std::span<const ByteRuleVariant> all = ByteRuleVariants();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->supported)
                return *it;
        return all.front();
    }();
    return chosen;
}

} // namespace detail

void InvertBytes(std::uint8_t* buf, std::size_t n) noexcept
{
    detail::DispatchedByteRules().invert(buf, n);
}

void CycleBytes(std::uint8_t* buf, std::size_t n) noexcept
{
    detail::DispatchedByteRules().cycle(buf, n);
}

void XorBytes(std::uint8_t* __restrict buf, const std::uint8_t* __restrict key, std::size_t n) noexcept
{
    detail::DispatchedByteRules().xorBytes(buf, key, n);
}

} // namespace cipher
