#include "cipher/NoteFile.h"

#include "cipher/NoteHash.h"

#include <cstdio>

namespace cipher {

std::string NoteFileName(const std::string& name)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(XXH3_64bits(name.data(), name.size())));
    return ".morvane-run-" + std::string(hex);
}

namespace {

class NoNotes final : public NoteStore {
public:
    Read Load(std::string&) override { return Read::None; }
    Saved Save(const std::string&) override { return Saved::Failed; }
    bool Remove() override { return true; }
    bool Sync() override { return true; }
    BootId Boot() override { return SystemStart(); }
    std::string Place() const override { return {}; }
};

} // namespace

std::unique_ptr<NoteStore> NoNoteStore()
{
    return std::make_unique<NoNotes>();
}

} // namespace cipher
