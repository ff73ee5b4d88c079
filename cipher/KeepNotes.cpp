#include "cipher/NoteStore.h"

#include <atomic>

namespace cipher {

namespace {
std::atomic<bool> g_keepNotes{true};
} // namespace

void KeepNotes(bool keep)
{
    g_keepNotes = keep;
}

std::unique_ptr<NoteStore> RunNoteStore(const std::string& path)
{
    return g_keepNotes ? NoteStoreFor(path) : nullptr;
}

} // namespace cipher
