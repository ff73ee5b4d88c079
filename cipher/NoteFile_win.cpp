// The note file beside the target on Windows. The volumes it is used on
// keep no owners (FAT, exFAT) or ones this machine cannot judge (a share's),
// so no owner is asked for; but a note file that is a link (a symbolic
// link, a junction) counts as none: its note would be another file's, and a
// finish would write on in whatever it points to.
#include "cipher/NoteFile.h"

#include "cipher/NoteSlots.h"
#include "cipher/WidePath_win.h"

#include <windows.h>

#include <optional>

namespace cipher {

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool Missing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Whether a note file can be kept under this name, told before a run so
// that the user hears that none can before being asked to go on, rather
// than the run failing at its first note. A folder's read-only attribute
// says nothing of who may write in it (Explorer keeps it for folders it
// customises), and its security only the system judges rightly (a share's,
// a read-only medium, a volume Wine maps onto Unix modes): only making the
// file tells. The file made here is gone with its handle; whatever stands
// under the name already is judged when it is read.
bool TakesNoteFile(const std::wstring& notes)
{
    const HANDLE probe = CreateFileW(notes.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return true;
    }
    if (GetLastError() == ERROR_FILE_EXISTS)
        return true;
    // Refused with a name there after all. One on its way out (another
    // run's look at the same name, a note being removed) cannot even be
    // looked at; the folder took it, so it takes files.
    if (GetFileAttributesW(notes.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    return GetLastError() == ERROR_ACCESS_DENIED;
}

class NoteFileStore final : public NoteStore {
public:
    NoteFileStore(std::wstring path, std::string name)
        : path_(std::move(path)),
          name_(std::move(name)),
          file_(NoteFileName(name_))
    {
    }
    ~NoteFileStore() override
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    NoteFileStore(const NoteFileStore&) = delete;
    NoteFileStore& operator=(const NoteFileStore&) = delete;

    Read Load(std::string& bytes) override
    {
        HANDLE file = INVALID_HANDLE_VALUE;
        const Opened opened = OpenTrusted(GENERIC_READ, file);
        if (opened != Opened::Trusted)
            return opened == Opened::Unknown ? Read::Failed : Read::None;
        std::string note;
        const Read read = ReadNote(file, note);
        CloseHandle(file);
        if (read == Read::Found)
            bytes = std::move(note);
        return read;
    }

    Saved Save(const std::string& bytes) override
    {
        const std::string payload = NamedNote(name_, bytes);
        if (payload.size() > NoteSlotMost)
            return Saved::TooLong;
        if (bytes.empty() || (handle_ == INVALID_HANDLE_VALUE && !OpenToWrite()))
            return Saved::Failed;
        const std::uint64_t number = last_ + 1;
        const std::string slot = EncodeNoteSlot(number, payload);
        // The offset is set apart from the write, as for the stream: one
        // trip less to Wine's server.
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(NoteSlotOffset(number));
        bool written = SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN);
        for (std::size_t put = 0; written && put < slot.size();) {
            DWORD n = 0;
            written = WriteFile(handle_, slot.data() + put, static_cast<DWORD>(slot.size() - put), &n, nullptr) && n > 0;
            put += n;
        }
        if (!written) {
            // A first note that did not go in whole leaves nothing a finish
            // would read, and the run changed no byte: the file would only
            // be litter.
            if (last_ == 0) {
                CloseHandle(handle_);
                handle_ = INVALID_HANDLE_VALUE;
                DeleteFileW(path_.c_str());
            }
            return Saved::Failed;
        }
        last_ = number;
        return Saved::Stored;
    }

    bool Remove() override
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
        last_ = 0;
        // Only a note file this store would read is ours to remove, and it
        // is removed through the handle it was judged by, so that nothing
        // put in its place meanwhile goes instead.
        HANDLE file = INVALID_HANDLE_VALUE;
        const Opened opened = OpenTrusted(DELETE, file);
        if (opened != Opened::Trusted)
            return opened == Opened::None;
        FILE_DISPOSITION_INFO gone{};
        gone.DeleteFile = TRUE;
        const bool removed = SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
        return CloseHandle(file) && removed;
    }

    // Windows gives programs no way to make a folder's entries durable
    // (a volume's handle, which flushes them, takes an administrator).
    // Flushing the note file writes its bytes and its own metadata: on NTFS
    // the log records that created it, on FAT its entry in the folder. So a
    // note file a run made is on the disk once synced; a removal is left to
    // the system, and a note that outlives a power cut only finishes with
    // nothing to do.
    bool Sync() override { return handle_ == INVALID_HANDLE_VALUE || FlushFileBuffers(handle_); }

    BootId Boot() override { return SystemStart(); }

    std::string Place() const override { return "in " + file_ + " beside it"; }

private:
    enum class Opened { None, Trusted, Unknown };

    // The note file open when it is one this store may trust. Opened as
    // itself, never as what a link points to, and with folders too, so that
    // a folder of its name is no note rather than an error.
    Opened OpenTrusted(DWORD access, HANDLE& file) const
    {
        file = CreateFileW(path_.c_str(), access | FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return Missing(GetLastError()) ? Opened::None : Opened::Unknown;
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(file, &info)) {
            CloseHandle(file);
            file = INVALID_HANDLE_VALUE;
            return Opened::Unknown;
        }
        if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
            GetFileType(file) != FILE_TYPE_DISK) {
            CloseHandle(file);
            file = INVALID_HANDLE_VALUE;
            return Opened::None;
        }
        return Opened::Trusted;
    }

    // The note of the newest whole slot, numbered into last_.
    Read ReadNote(HANDLE file, std::string& note)
    {
        char buf[2 * NoteSlotSize];
        std::size_t have = 0;
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
            return Read::Failed;
        while (have < sizeof buf) {
            DWORD n = 0;
            if (!ReadFile(file, buf + have, static_cast<DWORD>(sizeof buf - have), &n, nullptr))
                return Read::Failed;
            if (n == 0)
                break;
            have += n;
        }
        return NewestNoteNamed(buf, have, name_, note, last_) ? Read::Found : Read::None;
    }

    // A finish writes on in the note file it was found in: the last note
    // stays in its slot until the next is whole. A run starts a new one,
    // so that no slot of whatever stood there before can outnumber its
    // notes.
    bool OpenToWrite()
    {
        HANDLE file = INVALID_HANDLE_VALUE;
        const Opened opened = OpenTrusted(GENERIC_READ | GENERIC_WRITE, file);
        if (opened == Opened::Unknown)
            return false;
        if (opened == Opened::Trusted) {
            std::string note;
            last_ = 0;
            const Read read = ReadNote(file, note);
            if (read == Read::Found) {
                handle_ = file;
                return true;
            }
            CloseHandle(file);
            if (read == Read::Failed)
                return false;
        }
        return Create();
    }

    // Whatever stood under the note file's name was no note this store
    // reads, or one the run now replaces. A link is removed as itself,
    // never what it points to; the new file is made only where no name
    // is, so one put there meanwhile fails the run's note.
    bool Create()
    {
        if (!DeleteFileW(path_.c_str()) && !Missing(GetLastError()))
            return false;
        handle_ = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        last_ = 0;
        return handle_ != INVALID_HANDLE_VALUE;
    }

    std::wstring path_;
    std::string name_;
    std::string file_;
    // The note file as this run writes it, once it has.
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::uint64_t last_ = 0;
};

} // namespace

std::unique_ptr<NoteStore> NoteFileFor(const std::string& path)
{
    // Windows takes either slash; a drive's own current folder ("D:a.bin")
    // is a folder too. The colon of a stream ("a.bin:s") is part of the
    // name.
    std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos && path.size() >= 2 && path[1] == ':')
        cut = 1;
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    const std::string name = path.substr(folder.size());
    const std::optional<std::wstring> target = WidePath(path);
    const std::optional<std::wstring> notes = WidePath(folder + NoteFileName(name));
    const std::optional<std::wstring> where = WidePath(folder.empty() ? "." : folder);
    if (name.empty() || !target || !notes || !where)
        return nullptr;
    const DWORD targetAttributes = GetFileAttributesW(target->c_str());
    if (targetAttributes == INVALID_FILE_ATTRIBUTES || (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return nullptr;
    const DWORD folderAttributes = GetFileAttributesW(where->c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES || (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return nullptr;
    if (!TakesNoteFile(*notes))
        return nullptr;
    return std::make_unique<NoteFileStore>(*notes, name);
}

} // namespace cipher
