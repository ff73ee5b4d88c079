// Notes as the NTFS alternate data stream "morvane.run" of the target, which
// goes wherever the file goes on NTFS and is never shown in its size; FAT,
// exFAT and most network shares keep no such stream, and the run then goes
// on without a note.
#include "cipher/NoteStore.h"

#include "cipher/WidePath_win.h"

#include <windows.h>

#include <cstring>

namespace cipher {

namespace {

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
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
                       ? Read::None
                       : Read::Failed;
        }
        char buf[8192];
        DWORD got = 0;
        const BOOL read = ReadFile(file, buf, sizeof buf, &got, nullptr);
        CloseHandle(file);
        if (!read)
            return Read::Failed;
        bytes.assign(buf, got);
        return Read::Found;
    }

    bool Save(const std::string& bytes) override
    {
        if (stream_.empty())
            return false;
        HANDLE file = CreateFileW(stream_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        DWORD put = 0;
        const BOOL written = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
        const BOOL closed = CloseHandle(file);
        return written && closed && put == bytes.size();
    }

    bool Remove() override
    {
        if (stream_.empty() || DeleteFileW(stream_.c_str()))
            return true;
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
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
};

} // namespace

std::unique_ptr<NoteStore> NoteStoreFor(const std::string& path)
{
    return std::make_unique<StreamNoteStore>(path);
}

} // namespace cipher
