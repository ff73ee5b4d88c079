/*
 * Adapts the byte loops and the program's one RC4 state to the chunk interface a run drives.
 * Invert, cycle and XOR carry nothing from chunk to chunk; RC4 must be keyed first and then meet
 * the file's bytes in order, because each call moves the shared keystream on.
 */
#include "cipher/ChunkRules.h"

#include "cipher/ByteRules.h"
#include "cipher/NoteHash.h"
#include "cipher/Rc4.h"
#include "cipher/Wipe.h"

#include <algorithm>
#include <cstring>

#include <utility>

namespace cipher {

void InvertRule::Apply(std::uint8_t* buf, const std::uint8_t*, std::size_t n)
{
    InvertBytes(buf, n);
}

void CycleRule::Apply(std::uint8_t* buf, const std::uint8_t*, std::size_t n)
{
    CycleBytes(buf, n);
}

Rc4Rule::Rc4Rule(PasswordSource password)
    : password_(std::move(password))
{
}

Rc4Rule::~Rc4Rule()
{
    Forget();
}

void Rc4Rule::Key()
{
    std::string password = password_();
    // Declared after password, so destroyed before it, while the text is still there to wipe.
    const WipeOnExit wipe(password);
    Rc4Init(reinterpret_cast<const std::uint8_t*>(password.data()), static_cast<std::uint32_t>(password.size()));
    keyed_ = true;
}

void Rc4Rule::Apply(std::uint8_t* buf, const std::uint8_t*, std::size_t n)
{
    Rc4XorBytes(buf, n);
}

void Rc4Rule::Forget()
{
    // The destructor calls this again; the flag keeps a rule that holds no key off the shared
    // state.
    if (keyed_)
        Rc4Wipe();
    SecureWipe(&mark_, sizeof mark_);
    keyed_ = false;
}

std::uint64_t Rc4Rule::KeyCheck()
{
    // The first 32 keystream bytes, hashed, then the state put back: a
    // check that gives away no more than the file itself does.
    Mark();
    std::uint8_t stream[32] = {};
    // XOR into zeros leaves the bare keystream.
    Rc4XorBytes(stream, sizeof stream);
    const std::uint64_t check = XXH3_64bits(stream, sizeof stream);
    SecureWipe(stream, sizeof stream);
    BackToMark();
    return check;
}

// Runs the keystream over scratch bytes: 10000 takes steps of 4096, 4096 and 1808.
void Rc4Rule::Skip(std::int64_t n)
{
    std::uint8_t scrap[4096];
    while (n > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::int64_t>(n, sizeof scrap));
        Rc4XorBytes(scrap, step);
        n -= static_cast<std::int64_t>(step);
    }
    SecureWipe(scrap, sizeof scrap);
}

void Rc4Rule::Mark()
{
    std::memcpy(&mark_, &Rc4State, sizeof mark_);
}

// There is one mark, which KeyCheck also overwrites and uses up.
void Rc4Rule::BackToMark()
{
    std::memcpy(&Rc4State, &mark_, sizeof mark_);
    SecureWipe(&mark_, sizeof mark_);
}

InPlaceRules::InPlaceRules(Rc4Rule::PasswordSource password)
    : rc4_(std::move(password))
{
}

ChunkRule& InPlaceRules::For(TransformKind kind)
{
    switch (kind) {
    case tkInvert: return invert_;
    case tkCycle: return cycle_;
    case tkRc4: break;
    }
    // A value outside the enum ends here too.
    return rc4_;
}

void XorRule::Apply(std::uint8_t* buf, const std::uint8_t* key, std::size_t n)
{
    XorBytes(buf, key, n);
}

} // namespace cipher
