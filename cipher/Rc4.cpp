#include "cipher/Rc4.h"

#include "cipher/Wipe.h"

#include <algorithm>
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

void Rc4XorBytes(std::uint8_t* buf, std::size_t n) noexcept
{
    // Working on a 32-bit copy of the table with the counters in registers
    // avoids the partial-register stalls and store-to-load round trips of the
    // byte table; the copy costs 256 moves per chunk.
    std::uint32_t S[256];
    std::copy(std::begin(Rc4State.S), std::end(Rc4State.S), S);
    std::uint32_t i = Rc4State.i;
    std::uint32_t j = Rc4State.j;
    for (std::size_t k = 0; k < n; ++k) {
        i = (i + 1) & 0xFF;
        const std::uint32_t si = S[i];
        j = (j + si) & 0xFF;
        const std::uint32_t sj = S[j];
        S[i] = sj;
        S[j] = si;
        buf[k] = static_cast<std::uint8_t>(buf[k] ^ S[(si + sj) & 0xFF]);
    }
    std::copy(std::begin(S), std::end(S), Rc4State.S);
    Rc4State.i = i;
    Rc4State.j = j;
    cipher::SecureWipe(S, sizeof S);
}

void Rc4Wipe() noexcept
{
    cipher::SecureWipe(&Rc4State, sizeof Rc4State);
}
