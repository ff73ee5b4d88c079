// Opening the runs' files on Windows. The paths are WTF-8 and reach the
// system as the UTF-16 names they spell, never through the ANSI code page,
// whose best-fit conversion could turn a name into another file's.
#include "cipher/FileStreams.h"
#include "cipher/WidePath_win.h"

#include <windows.h>

#include <filesystem>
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

// The wide name a stream may open, or nullopt when the path spells no name
// or names a pipe.
std::optional<std::filesystem::path> FileName(const std::string& path)
{
    std::optional<std::wstring> wide = WidePath(path);
    if (!wide || wide->empty() || IsStreamOnly(*wide))
        return std::nullopt;
    return std::filesystem::path(std::move(*wide));
}

} // namespace

bool OpenForUpdate(std::fstream& file, const std::string& path)
{
    const std::optional<std::filesystem::path> name = FileName(path);
    if (!name)
        return false;
    // in|out without trunc or app maps to "r+": the file must exist. The
    // library opens a wide name with _wfopen, which shares reading and
    // writing with other programs.
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(*name, std::ios::in | std::ios::out | std::ios::binary);
    return file.is_open();
}

bool OpenForReading(std::ifstream& file, const std::string& path)
{
    const std::optional<std::filesystem::path> name = FileName(path);
    if (!name)
        return false;
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(*name, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return false;
    // The stream library opens a folder for reading and fails only on the
    // first read; a folder is no key file.
    const DWORD attributes = GetFileAttributesW(name->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        file.close();
        return false;
    }
    return true;
}

} // namespace cipher
