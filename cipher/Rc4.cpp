#include "cipher/Rc4.h"

#include "cipher/Wipe.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

TRc4State Rc4State;

void Rc4Init(const std::uint8_t* key, std::uint32_t keyLength) noexcept
{
    TRc4State& st = Rc4State;
    for (std::uint32_t i = 0; i < 256; ++i)
        st.S[i] = static_cast<std::uint8_t>(i);
    st.j = 0;
    for (st.i = 0; st.i < 256; ++st.i) {
        st.j = (st.j + st.S[st.i] + key[st.i % keyLength]) & 0xFF;
        std::swap(st.S[st.i], st.S[st.j]);
    }
    st.i = 0;
    st.j = 0;
}

std::uint8_t Rc4Next() noexcept
{
    TRc4State& st = Rc4State;
    st.i = (st.i + 1) & 0xFF;
    st.j = (st.j + st.S[st.i]) & 0xFF;
    std::swap(st.S[st.i], st.S[st.j]);
    return st.S[(st.S[st.i] + st.S[st.j]) & 0xFF];
}

namespace {

// j = (j + s) mod 256 with j already below 256. This add is the one step
// every keystream byte waits on; in C it becomes an add and a zero-extension,
// two cycles, while a byte add leaves the upper bits of j at zero in one.
inline void AddModulo256(std::uint32_t& j, std::uint32_t s) noexcept
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm("addb %b1, %b0" : "+q"(j) : "q"(s));
#else
    j = (j + s) & 0xFF;
#endif
}

// Left as a branch, a test that fails 255 times in 256 is predicted and
// costs nothing on the chain of j; folded into a conditional move, as the
// compiler otherwise does, it adds a compare and a move to every step.
inline void KeepAsBranch() noexcept
{
#if defined(__GNUC__)
    asm volatile("");
#endif
}

// Where keystream byte k of a word lands when the word is stored to memory.
constexpr unsigned ByteShift(unsigned k) noexcept
{
    return std::endian::native == std::endian::little ? 8 * k : 56 - 8 * k;
}

} // namespace

void Rc4XorBytes(std::uint8_t* buf, std::size_t n) noexcept
{
    // A private byte table rather than the global one: measured on a 64 KiB
    // chunk it beats both working in place and a 32-bit table, and its 256
    // bytes cost little to copy and wipe per chunk.
    alignas(64) std::uint8_t S[256];
    std::copy(std::begin(Rc4State.S), std::end(Rc4State.S), S);
    std::uint32_t i = Rc4State.i;
    std::uint32_t j = Rc4State.j;
    std::uint32_t next = S[(i + 1) & 0xFF]; // S[(i + 1) mod 256] as this step leaves it

    // Each step loads S[i + 1] for the next one before its own exchange is
    // stored, so that the next j does not wait for the stores; when this
    // step's j is that very index, the exchange has just put si there, and
    // that is the value to use.
    auto step = [&]() noexcept -> std::uint32_t {
        i = (i + 1) & 0xFF;
        const std::uint32_t si = next;
        AddModulo256(j, si);
        const std::uint32_t sj = S[j];
        const std::uint32_t following = (i + 1) & 0xFF;
        next = S[following];
        S[j] = static_cast<std::uint8_t>(si);
        S[i] = static_cast<std::uint8_t>(sj);
        if (following == j) {
            KeepAsBranch();
            next = si;
        }
        return S[(si + sj) & 0xFF];
    };

    // Eight keystream bytes go into one word, XORed into the buffer with one
    // load and one store instead of eight of each.
    std::size_t k = 0;
    for (; n - k >= 8; k += 8) {
        std::uint64_t keystream = 0;
        for (unsigned b = 0; b < 8; ++b)
            keystream |= std::uint64_t{step()} << ByteShift(b);
        std::uint64_t word;
        std::memcpy(&word, buf + k, sizeof word);
        word ^= keystream;
        std::memcpy(buf + k, &word, sizeof word);
    }
    for (; k < n; ++k)
        buf[k] = static_cast<std::uint8_t>(buf[k] ^ step());

    std::copy(std::begin(S), std::end(S), Rc4State.S);
    Rc4State.i = i;
    Rc4State.j = j;
    cipher::SecureWipe(S, sizeof S);
}

void Rc4Wipe() noexcept
{
    cipher::SecureWipe(&Rc4State, sizeof Rc4State);
}
