// Run notes kept in memory, so that a walk takes its noted path without a
// file system that keeps notes.
#pragma once

#include "cipher/NoteStore.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace test {

class MemoryNotes final : public cipher::NoteStore {
public:
    std::optional<std::string> stored;
    cipher::BootId boot{7, 7, 7};
    // Sync fails, as an attribute set whose fsync then fails does: every
    // one, or those after the first syncsBeforeFailing. A failed sync is
    // not told to synced.
    bool syncFails = false;
    int syncsBeforeFailing = INT_MAX;
    // The longest note that fits, as in a small volume's attribute block.
    std::size_t room = SIZE_MAX;
    // Told each note stored or removed, and each sync, for a test that
    // keeps a record.
    std::function<void(const std::optional<std::string>&)> changed;
    std::function<void()> synced;

    Read Load(std::string& bytes) override
    {
        if (!stored)
            return Read::None;
        bytes = *stored;
        return Read::Found;
    }
    Saved Save(const std::string& bytes) override
    {
        if (bytes.size() > room)
            return Saved::TooLong;
        stored = bytes;
        if (changed)
            changed(stored);
        return Saved::Stored;
    }
    bool Remove() override
    {
        if (stored && changed)
            changed(std::nullopt);
        stored.reset();
        return true;
    }
    bool Sync() override
    {
        if (syncFails || syncsBeforeFailing-- <= 0)
            return false;
        if (synced)
            synced();
        return true;
    }
    cipher::BootId Boot() override { return boot; }
    std::string Place() const override { return "in memory"; }
};

} // namespace test
