// The runs' files on Windows. The paths are WTF-8 and reach the system as
// the UTF-16 names they spell, never through the ANSI code page, whose
// best-fit conversion could turn a name into another file's.
#include "cipher/RunFile.h"
#include "cipher/WidePath_win.h"

#include <windows.h>

#include <algorithm>
#include <optional>

namespace cipher {

namespace {

bool StartsWithIgnoringCase(const std::wstring& s, const wchar_t* prefix)
{
    const std::size_t length = wcslen(prefix);
    return s.size() >= length && CompareStringOrdinal(s.c_str(), static_cast<int>(length), prefix,
                                                      static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

// A pipe or mailslot has no bytes at offsets, and reading one waits for its
// writer. Opening it, or even asking for its attributes, would already
// connect to the other end, so it is told by its name alone: the local and
// network forms of the two namespaces.
bool IsStreamOnly(const std::wstring& path)
{
    DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return false;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    full.resize(length);
    for (const wchar_t* device : {L"\\\\.\\", L"\\\\?\\"}) {
        if (StartsWithIgnoringCase(full, device)) {
            const std::wstring rest = full.substr(4);
            return StartsWithIgnoringCase(rest, L"pipe\\") || StartsWithIgnoringCase(rest, L"mailslot\\") ||
                   StartsWithIgnoringCase(rest, L"GLOBALROOT\\Device\\NamedPipe\\") ||
                   StartsWithIgnoringCase(rest, L"GLOBALROOT\\Device\\Mailslot\\");
        }
    }
    if (StartsWithIgnoringCase(full, L"\\\\")) {
        // \\server\pipe\name
        const std::size_t share = full.find(L'\\', 2);
        if (share == std::wstring::npos)
            return false;
        const std::wstring rest = full.substr(share + 1);
        return StartsWithIgnoringCase(rest, L"pipe\\") || StartsWithIgnoringCase(rest, L"mailslot\\");
    }
    return false;
}

// The file at path, opened as the C runtime's fopen opens one, which the
// program did before: the name as it is, the manifest's long-path support
// doing the rest; others may go on reading and writing it, and anyone who
// denies that keeps the run out. Null when the path spells no name, names a
// pipe or cannot be opened.
HANDLE OpenExisting(const std::string& path, DWORD access)
{
    const std::optional<std::wstring> wide = WidePath(path);
    if (!wide || wide->empty() || IsStreamOnly(*wide))
        return INVALID_HANDLE_VALUE;
    return CreateFileW(wide->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The most one ReadFile or WriteFile call is asked to move.
constexpr std::int64_t MostPerCall = 1 << 30;

OVERLAPPED At(std::int64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

} // namespace

std::unique_ptr<SystemFile> OpenForUpdate(const std::string& path)
{
    const HANDLE file = OpenExisting(path, GENERIC_READ | GENERIC_WRITE);
    return file == INVALID_HANDLE_VALUE ? nullptr : std::unique_ptr<SystemFile>(new SystemFile(file));
}

std::unique_ptr<SystemFile> OpenForReading(const std::string& path)
{
    const HANDLE file = OpenExisting(path, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    // Should the system open a folder for reading, only the first read
    // would fail; a folder is no key file.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(file);
        return nullptr;
    }
    return std::unique_ptr<SystemFile>(new SystemFile(file));
}

SystemFile::~SystemFile()
{
    if (handle_ != INVALID_HANDLE_VALUE)
        CloseHandle(handle_);
    if (hold_)
        CloseHandle(hold_);
}

// A lock on one byte far past any file's end: it keeps other runs out,
// which ask for the same byte, and holds back no reader of the file's own
// bytes, as a lock on them would. It lasts while any handle of this opening
// is open.
bool SystemFile::HoldForRun(bool exclusive)
{
    OVERLAPPED past{};
    past.Offset = 0xFFFFFFFE;
    past.OffsetHigh = 0x7FFFFFFF;
    if (!LockFileEx(handle_, (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &past))
        return GetLastError() != ERROR_LOCK_VIOLATION;
    if (!hold_) {
        HANDLE copy = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), handle_, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            hold_ = copy;
    }
    return true;
}

bool SystemFile::Size(std::int64_t& size)
{
    LARGE_INTEGER bytes{};
    if (!GetFileSizeEx(handle_, &bytes))
        return false;
    size = bytes.QuadPart;
    return true;
}

bool SystemFile::ReadAt(std::int64_t offset, char* buf, std::int64_t len)
{
    while (len > 0) {
        OVERLAPPED at = At(offset);
        DWORD got = 0;
        // Past the end, ReadFile fails with ERROR_HANDLE_EOF or reads 0.
        if (!ReadFile(handle_, buf, static_cast<DWORD>(std::min(len, MostPerCall)), &got, &at) || got == 0)
            return false;
        buf += got;
        offset += got;
        len -= got;
    }
    return true;
}

bool SystemFile::WriteAt(std::int64_t offset, const char* buf, std::int64_t len)
{
    while (len > 0) {
        OVERLAPPED at = At(offset);
        DWORD put = 0;
        if (!WriteFile(handle_, buf, static_cast<DWORD>(std::min(len, MostPerCall)), &put, &at) || put == 0)
            return false;
        buf += put;
        offset += put;
        len -= put;
    }
    return true;
}

bool SystemFile::Sync()
{
    // ERROR_INVALID_FUNCTION: a device such as NUL, which keeps no cache.
    if (FlushFileBuffers(handle_))
        return true;
    DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED)
        return error == ERROR_INVALID_FUNCTION;
    // A handle that may only read, as a key file's is: Windows flushes a
    // file only through one that may write. A second opening of the same
    // file, never written through, flushes it where the user may write it;
    // it is reopened from the handle rather than the name, which may stand
    // for another file by now. Where the file may not be written (read-only,
    // or held by a program that lets no one else write it), its bytes reach
    // the disk as the system's cache writes them, which is all a reader can
    // have.
    const HANDLE writer = ReOpenFile(handle_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (writer == INVALID_HANDLE_VALUE)
        return true;
    const BOOL flushed = FlushFileBuffers(writer);
    error = GetLastError();
    CloseHandle(writer);
    return flushed || error == ERROR_INVALID_FUNCTION;
}

// Windows has no call that starts writing back without waiting; Sync does
// it all.
void SystemFile::StartWriteback(std::int64_t, std::int64_t) {}

void SystemFile::WillReadInOrder() {}

void SystemFile::WillRead(std::int64_t, std::int64_t) {}

bool SystemFile::Close()
{
    const HANDLE file = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(file) != FALSE;
}

} // namespace cipher
