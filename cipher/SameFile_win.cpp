#include "cipher/SameFile.h"

#include "cipher/RunFile.h"
#include "cipher/WidePath_win.h"

#include <windows.h>

#include <cstring>
#include <optional>

namespace cipher {

namespace {

// What a file is, whatever it is called: its volume and its number there.
struct Identity {
    ULONGLONG volume = 0;
    FILE_ID_128 id{};

    bool operator==(const Identity& other) const
    {
        return volume == other.volume && std::memcmp(&id, &other.id, sizeof id) == 0;
    }
};

class Handle {
public:
    explicit Handle(HANDLE h)
        : h_(h)
    {
    }
    ~Handle()
    {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

std::optional<Identity> IdentityByHandle(HANDLE file)
{
    Identity identity;
    // The 128-bit number where the file system has one (ReFS numbers do not
    // fit 64 bits), the classic 64-bit index elsewhere.
    FILE_ID_INFO info{};
    if (GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info)) {
        identity.volume = info.VolumeSerialNumber;
        identity.id = info.FileId;
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION classic{};
    if (!GetFileInformationByHandle(file, &classic))
        return std::nullopt;
    identity.volume = classic.dwVolumeSerialNumber;
    const ULONGLONG index = (ULONGLONG{classic.nFileIndexHigh} << 32) | classic.nFileIndexLow;
    std::memcpy(identity.id.Identifier, &index, sizeof index);
    return identity;
}

std::optional<Identity> IdentityByPath(const std::string& path)
{
    const std::optional<std::wstring> wide = WidePath(path);
    if (!wide)
        return std::nullopt;
    // No access beyond the attributes and every kind of sharing, so the
    // check neither disturbs nor is kept out by the runs' own files or
    // another program; backup semantics let it open a folder as well.
    const Handle file(CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return IdentityByHandle(file.get());
}

} // namespace

namespace {

std::optional<FileIdentity> Public(const std::optional<Identity>& identity)
{
    if (!identity)
        return std::nullopt;
    FileIdentity out;
    out.volume = identity->volume;
    static_assert(sizeof identity->id.Identifier == sizeof out.id);
    std::memcpy(out.id.data(), identity->id.Identifier, out.id.size());
    return out;
}

} // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    return Public(IdentityByPath(path));
}

std::optional<FileIdentity> IdentityOf(const SystemFile& file)
{
    return Public(IdentityByHandle(static_cast<HANDLE>(file.NativeHandle())));
}

bool TellSameFile(const SystemFile& a, const SystemFile& b, bool& same)
{
    const std::optional<Identity> first = IdentityByHandle(static_cast<HANDLE>(a.NativeHandle()));
    const std::optional<Identity> second = IdentityByHandle(static_cast<HANDLE>(b.NativeHandle()));
    if (!first || !second)
        return false;
    same = *first == *second;
    return true;
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    // The names are never compared: another letter case, the short 8.3 name
    // or a hard link all lead to the same file.
    const std::optional<Identity> first = IdentityByPath(a);
    const std::optional<Identity> second = IdentityByPath(b);
    return first && second && *first == *second;
}

} // namespace cipher
