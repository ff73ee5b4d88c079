/*
 * A process-wide switch, on at first, decides whether RunNoteStore gives a run its note store or
 * null.
 */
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

std::unique_ptr<NoteStore> RunNoteStore(const std::string& path, const SystemFile& file)
{
    return g_keepNotes ? NoteStoreFor(path, file) : nullptr;
}

} // namespace cipher
