// Notes as the NTFS alternate data stream "morvane.run" of the target, which
// goes wherever the file goes on NTFS and is never shown in its size; FAT,
// exFAT and most network shares keep no such stream, and the run then goes
// on without a note.
//
// An extended attribute is replaced whole by one system call; a stream is
// written like a file, and a process killed part-way through rewriting it
// would leave no note at all, and a file nobody could finish. So the stream
// holds two slots and each note goes into the one the last note is not in,
// numbered and hashed as a whole: a slot cut short fails its hash, and the
// other still holds the last note, which stays true until the new one is
// complete, since no byte of the new stretch is written before that.
#include "cipher/NoteStore.h"

#include "cipher/NoteHash.h"
#include "cipher/WidePath_win.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <vector>

namespace cipher {

namespace {

// A slot: the note's number, its length, the note, and a hash of all three.
constexpr DWORD SlotSize = 4096;
constexpr std::size_t SlotHeader = 12;
constexpr std::size_t SlotMost = SlotSize - SlotHeader - 8;

void Put(std::vector<char>& out, std::size_t at, std::uint64_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out[at + static_cast<std::size_t>(k)] = static_cast<char>(value >> (8 * k));
}

std::uint64_t Get(const char* in, int bytes)
{
    std::uint64_t value = 0;
    for (int k = 0; k < bytes; ++k)
        value |= std::uint64_t(static_cast<unsigned char>(in[k])) << (8 * k);
    return value;
}

struct Slot {
    std::uint64_t number = 0;
    std::string note;
};

std::optional<Slot> ReadSlot(const char* slot, std::size_t have)
{
    if (have < SlotHeader + 8)
        return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(Get(slot + 8, 4));
    if (length == 0 || length > SlotMost || SlotHeader + length + 8 > have ||
        Get(slot + SlotHeader + length, 8) != XXH3_64bits(slot, SlotHeader + length))
        return std::nullopt;
    return Slot{Get(slot, 8), std::string(slot + SlotHeader, length)};
}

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
        std::vector<char> buf(2 * SlotSize);
        DWORD got = 0;
        const BOOL read = ReadFile(file, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr);
        CloseHandle(file);
        if (!read)
            return Read::Failed;
        // The newer of the two whole slots. A stream with neither is still a
        // note, one nobody can read: it must not pass for no note at all.
        std::optional<Slot> newest;
        for (DWORD at = 0; at < got; at += SlotSize)
            if (auto slot = ReadSlot(buf.data() + at, got - at); slot && (!newest || slot->number > newest->number))
                newest = std::move(slot);
        bytes = newest ? newest->note : std::string();
        last_ = newest ? newest->number : 0;
        known_ = true;
        return Read::Found;
    }

    bool Save(const std::string& bytes) override
    {
        if (stream_.empty() || bytes.empty() || bytes.size() > SlotMost)
            return false;
        if (!known_) {
            std::string ignored;
            if (Load(ignored) == Read::Failed)
                return false;
            known_ = true;
        }
        const std::uint64_t number = last_ + 1;
        std::vector<char> slot(SlotHeader + bytes.size() + 8);
        Put(slot, 0, number, 8);
        Put(slot, 8, bytes.size(), 4);
        std::memcpy(slot.data() + SlotHeader, bytes.data(), bytes.size());
        Put(slot, SlotHeader + bytes.size(), XXH3_64bits(slot.data(), SlotHeader + bytes.size()), 8);

        // Opened without truncating: the other slot keeps the last note.
        HANDLE file =
            CreateFileW(stream_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        // The offset is set apart from the write: a write that carries its
        // offset in an OVERLAPPED is also reported to the file's completion
        // port, one more trip to Wine's server even where there is none.
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(number % 2) * SlotSize;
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
            return false;
        }
        last_ = number;
        return true;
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

    // Windows names no boot by an id, so the start is told by its time:
    // now less the time since, to the minute. A start read across a minute's
    // edge reads as another boot, which only ever refuses a finish, never
    // allows a wrong one.
    BootId Boot() override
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

private:
    std::wstring stream_;
    // The number of the newest note in the stream, once it has been read.
    std::uint64_t last_ = 0;
    bool known_ = false;
};

} // namespace

std::unique_ptr<NoteStore> NoteStoreFor(const std::string& path, const SystemFile&)
{
    // A stream is opened by its name: opening it relative to the run's
    // handle takes the native API, which the engine keeps out of.
    return NoteStoreFor(path);
}

std::unique_ptr<NoteStore> NoteStoreFor(const std::string& path)
{
    return std::make_unique<StreamNoteStore>(path);
}

} // namespace cipher
