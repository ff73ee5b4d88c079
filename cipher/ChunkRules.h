// What a run does to each chunk. Every rule is its own inverse, so the same
// command run again restores a file.
#pragma once

#include "cipher/RunNote.h"
#include "cipher/Rc4.h"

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

    // What a run note calls this rule.
    virtual NoteCommand Command() const = 0;
    // After Key and before the first chunk: the check a run note keeps of
    // the secret, 0 for a rule without one.
    virtual std::uint64_t KeyCheck() { return 0; }
    // Moves past n bytes as if they had been transformed, for a run that
    // starts part-way through the file.
    virtual void Skip(std::int64_t) {}
    // Remembers where the rule stands, and goes back there once: trying
    // pages out must not move a keystream on.
    virtual void Mark() {}
    virtual void BackToMark() {}

protected:
    ~ChunkRule() = default;
};

class InvertRule final : public ChunkRule {
public:
    void Apply(std::uint8_t* buf, const std::uint8_t* key, std::size_t n) override;
    NoteCommand Command() const override { return NoteCommand::Invert; }
};

class CycleRule final : public ChunkRule {
public:
    void Apply(std::uint8_t* buf, const std::uint8_t* key, std::size_t n) override;
    NoteCommand Command() const override { return NoteCommand::Cycle; }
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
    NoteCommand Command() const override { return NoteCommand::Rc4; }
    std::uint64_t KeyCheck() override;
    void Skip(std::int64_t n) override;
    void Mark() override;
    void BackToMark() override;

private:
    PasswordSource password_;
    bool keyed_ = false;
    // A keyed state like the live one, so wiped alike.
    TRc4State mark_{};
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
    NoteCommand Command() const override { return NoteCommand::Xor; }
};

} // namespace cipher
