// Notes as the NTFS alternate data stream "morvane.run" of the target, which
// goes wherever the file goes on NTFS and is never shown in its size; FAT,
// exFAT and many network shares keep no such stream, and the note goes to a
// hidden file beside the target instead (cipher/NoteFile.h).
//
// A stream is written like a file, so it holds its notes in two slots
// (cipher/NoteSlots.h).
#include "cipher/NoteStore.h"

#include "cipher/NoteFile.h"
#include "cipher/NoteSlots.h"
#include "cipher/WidePath_win.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <vector>

namespace cipher {

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class StreamNoteStore final : public NoteStore {
public:
    explicit StreamNoteStore(const std::string& path)
    {
        if (const auto wide = WidePath(path))
            stream_ = *wide + L":morvane.run";
    }

    Read Load(std::string& bytes) override
    {
        if (stream_.empty())
            return Read::None;
        HANDLE file = CreateFileW(stream_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_INVALID_NAME)
                return Read::Failed;
            last_ = 0;
            known_ = true;
            return Read::None;
        }
        std::vector<char> buf(2 * NoteSlotSize);
        DWORD got = 0;
        const BOOL read = ReadFile(file, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr);
        CloseHandle(file);
        if (!read)
            return Read::Failed;
        // The newer of the two whole slots. A stream with neither is still a
        // note, one nobody can read: it must not pass for no note at all.
        const std::optional<NoteSlot> newest = NewestNoteSlot(buf.data(), got);
        bytes = newest ? newest->payload : std::string();
        last_ = newest ? newest->number : 0;
        known_ = true;
        return Read::Found;
    }

    Saved Save(const std::string& bytes) override
    {
        if (bytes.size() > NoteSlotMost)
            return Saved::TooLong;
        if (stream_.empty() || bytes.empty())
            return Saved::Failed;
        if (!known_) {
            std::string ignored;
            if (Load(ignored) == Read::Failed)
                return Saved::Failed;
            known_ = true;
        }
        const std::uint64_t number = last_ + 1;
        const std::string slot = EncodeNoteSlot(number, bytes);

        // Opened without truncating: the other slot keeps the last note.
        HANDLE file =
            CreateFileW(stream_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return Saved::Failed;
        // The offset is set apart from the write: a write that carries its
        // offset in an OVERLAPPED is also reported to the file's completion
        // port, one more trip to Wine's server even where there is none.
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(NoteSlotOffset(number));
        DWORD put = 0;
        const BOOL written = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
                             WriteFile(file, slot.data(), static_cast<DWORD>(slot.size()), &put, nullptr);
        const BOOL closed = CloseHandle(file);
        if (!(written && closed && put == slot.size())) {
            // A run whose first note does not go in whole goes on without
            // notes; what was written of it must not stay behind as a note
            // nobody can read, which would refuse every later run.
            if (last_ == 0)
                DeleteFileW(stream_.c_str());
            return Saved::Failed;
        }
        last_ = number;
        return Saved::Stored;
    }

    bool Remove() override
    {
        known_ = false;
        if (stream_.empty() || DeleteFileW(stream_.c_str()))
            return true;
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
    }

    // The stream is a file of its own to the cache: flushing it is what
    // puts the note on the disk. A stream already removed has nothing left
    // to flush.
    bool Sync() override
    {
        if (stream_.empty())
            return false;
        HANDLE file = CreateFileW(stream_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return GetLastError() == ERROR_FILE_NOT_FOUND;
        const BOOL flushed = FlushFileBuffers(file);
        return CloseHandle(file) && flushed;
    }

    BootId Boot() override { return SystemStart(); }

    std::string Place() const override { return "in its stream morvane.run"; }

private:
    std::wstring stream_;
    // The number of the newest note in the stream, once it has been read.
    std::uint64_t last_ = 0;
    bool known_ = false;
};

// Whether the target's volume keeps streams, where it does not say so.
// Wine says so of none of its drives (they read as NTFS without named
// streams), though a stream's name works on them: Wine keeps it as a file
// of that name beside the target. A stream that holds a note already is
// where that note must be read from, whatever the volume says; else a
// stream of the probe's own, made and gone with its handle, tells. FAT,
// exFAT and shares without streams refuse both names.
bool StreamsWork(const std::wstring& target)
{
    HANDLE stream = CreateFileW((target + L":morvane.run").c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (stream != INVALID_HANDLE_VALUE) {
        CloseHandle(stream);
        return true;
    }
    stream = CreateFileW((target + L":morvane.probe").c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                         FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (stream == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(stream);
    return true;
}

} // namespace

// Windows names no boot by an id, so the start is told by its time:
// now less the time since, to the minute. A start read across a minute's
// edge reads as another boot, which only ever refuses a finish, never
// allows a wrong one.
BootId SystemStart()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG nowTicks = (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    const ULONGLONG start = nowTicks / 10000 - GetTickCount64();
    const ULONGLONG minute = start / 60000;
    BootId id{};
    std::memcpy(id.data(), "win-start", 9);
    for (int k = 0; k < 7; ++k)
        id[9 + k] = static_cast<std::uint8_t>(minute >> (8 * k));
    return id;
}

std::unique_ptr<NoteStore> NoteStoreFor(const std::string& path, const SystemFile&)
{
    // A stream is opened by its name: opening it relative to the run's
    // handle takes the native API, which the engine keeps out of.
    return NoteStoreFor(path);
}

std::unique_ptr<NoteStore> NoteStoreFor(const std::string& path)
{
    const std::optional<std::wstring> wide = WidePath(path);
    if (!wide || wide->empty())
        return NoNoteStore();
    // Attributes alone: this opening neither conflicts with the run's, nor
    // with any other program's, whatever they share.
    const HANDLE target = CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Nothing to tell the volume by: the stream, where any note the file
    // carries would be found, and which refuses a run's note where it
    // cannot be kept.
    if (target == INVALID_HANDLE_VALUE)
        return std::make_unique<StreamNoteStore>(path);
    BY_HANDLE_FILE_INFORMATION info{};
    // A device, a pipe or a folder takes neither a stream nor a note file
    // of ours.
    const bool plain = GetFileType(target) == FILE_TYPE_DISK && GetFileInformationByHandle(target, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    DWORD flags = 0;
    const bool named = GetVolumeInformationByHandleW(target, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
                       (flags & FILE_NAMED_STREAMS) != 0;
    CloseHandle(target);
    if (!plain)
        return NoNoteStore();
    if (named || StreamsWork(*wide))
        return std::make_unique<StreamNoteStore>(path);
    std::unique_ptr<NoteStore> beside = NoteFileFor(path);
    return beside ? std::move(beside) : NoNoteStore();
}

} // namespace cipher
