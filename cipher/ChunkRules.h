// What a run does to each chunk. Every rule is its own inverse, so the same
// command run again restores a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The three in-place transforms, as both front ends name them.
enum TransformKind { tkInvert = 0, tkCycle = 1, tkRc4 = 2 };

namespace cipher {

class ChunkRule {
public:
    // Once, after the progress set-up and before the first chunk.
    virtual void Key() {}
    // buf: the target's bytes, rewritten in place; key: the key file's bytes
    // at the same offset, or null for the in-place rules.
    virtual void Apply(std::uint8_t* buf, const std::uint8_t* key, std::size_t n) = 0;
    // Once, after the last chunk, however the run ended.
    virtual void Forget() {}

protected:
    ~ChunkRule() = default;
};

class InvertRule final : public ChunkRule {
public:
    void Apply(std::uint8_t* buf, const std::uint8_t* key, std::size_t n) override;
};

class CycleRule final : public ChunkRule {
public:
    void Apply(std::uint8_t* buf, const std::uint8_t* key, std::size_t n) override;
};

// Keys the program's RC4 state from a password asked for only when the run
// keys, so the text lives no longer than the key schedule; the copy is wiped
// then, and the keyed state once the last chunk is done.
class Rc4Rule final : public ChunkRule {
public:
    using PasswordSource = std::function<std::string()>;
    explicit Rc4Rule(PasswordSource password);
    ~Rc4Rule();
    Rc4Rule(const Rc4Rule&) = delete;
    Rc4Rule& operator=(const Rc4Rule&) = delete;

    void Key() override;
    void Apply(std::uint8_t* buf, const std::uint8_t* key, std::size_t n) override;
    void Forget() override;

private:
    PasswordSource password_;
    bool keyed_ = false;
};

// The rule of each in-place kind, for a front end that picks one per run.
class InPlaceRules {
public:
    explicit InPlaceRules(Rc4Rule::PasswordSource password);
    ChunkRule& For(TransformKind kind);

private:
    InvertRule invert_;
    CycleRule cycle_;
    Rc4Rule rc4_;
};

class XorRule final : public ChunkRule {
public:
    void Apply(std::uint8_t* buf, const std::uint8_t* key, std::size_t n) override;
};

} // namespace cipher
