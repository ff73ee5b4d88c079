// Run notes kept in memory, so that a walk takes its noted path without a
// file system that keeps notes.
#pragma once

#include "cipher/NoteStore.h"

#include <functional>
#include <optional>
#include <string>

namespace test {

class MemoryNotes final : public cipher::NoteStore {
public:
    std::optional<std::string> stored;
    cipher::BootId boot{7, 7, 7};
    // Save stores the note and still fails, as an attribute set whose sync
    // then fails does.
    bool saveFails = false;
    // Told each note stored (and made durable) or removed, for a test that
    // keeps a record.
    std::function<void(const std::optional<std::string>&)> changed;

    Read Load(std::string& bytes) override
    {
        if (!stored)
            return Read::None;
        bytes = *stored;
        return Read::Found;
    }
    bool Save(const std::string& bytes) override
    {
        stored = bytes;
        if (changed)
            changed(stored);
        return !saveFails;
    }
    bool Remove() override
    {
        if (stored && changed)
            changed(std::nullopt);
        stored.reset();
        return true;
    }
    cipher::BootId Boot() override { return boot; }
};

} // namespace test
