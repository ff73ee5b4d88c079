// The switches the programs never touch: a benchmark turns notes or syncs
// off to weigh what they cost, and tests shorten the stretch between syncs
// to cover many stretches with small files.
#include "cipher/NoteStore.h"

#include "cipher/RunFile.h"

#include <atomic>

namespace cipher {

namespace {
std::atomic<bool> g_keepNotes{true};
std::atomic<bool> g_syncRuns{true};
std::atomic<std::int64_t> g_noteStretch{NoteStretchSize};
} // namespace

void KeepNotes(bool keep)
{
    g_keepNotes = keep;
}

std::unique_ptr<NoteStore> RunNoteStore(const std::string& path, const SystemFile& file)
{
    return g_keepNotes ? NoteStoreFor(path, file) : nullptr;
}

bool NoNoteKeptFor(const std::string& path)
{
    const std::unique_ptr<SystemFile> file = g_keepNotes ? OpenForReading(path) : nullptr;
    std::int64_t size = 0;
    return file && file->Size(size) && size > 0 && !NoteStoreFor(path, *file)->Keeps();
}

void SyncRuns(bool sync)
{
    g_syncRuns = sync;
}

bool RunsSync()
{
    return g_syncRuns;
}

void SetNoteStretch(std::int64_t bytes)
{
    g_noteStretch = bytes;
}

std::int64_t RunNoteStretch()
{
    return g_noteStretch;
}

} // namespace cipher
