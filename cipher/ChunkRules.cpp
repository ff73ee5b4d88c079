#include "cipher/ChunkRules.h"

#include "cipher/ByteRules.h"
#include "cipher/Rc4.h"
#include "cipher/Wipe.h"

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
    if (keyed_)
        Rc4Wipe();
    keyed_ = false;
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
    return rc4_;
}

void XorRule::Apply(std::uint8_t* buf, const std::uint8_t* key, std::size_t n)
{
    XorBytes(buf, key, n);
}

} // namespace cipher
