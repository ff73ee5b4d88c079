// Notes as the extended attribute user.morvane.run, which ext4, XFS, Btrfs
// and recent tmpfs keep; where the file system refuses it, the run goes on
// without one.
#include "cipher/NoteStore.h"

#include <cerrno>
#include <fstream>
#include <sys/xattr.h>

namespace cipher {

namespace {

constexpr const char* Attribute = "user.morvane.run";

class XattrNoteStore final : public NoteStore {
public:
    explicit XattrNoteStore(std::string path)
        : path_(std::move(path))
    {
    }

    Read Load(std::string& bytes) override
    {
        char buf[8192];
        const ssize_t n = ::getxattr(path_.c_str(), Attribute, buf, sizeof buf);
        if (n < 0)
            return errno == ENODATA || errno == ENOTSUP ? Read::None : Read::Failed;
        bytes.assign(buf, static_cast<std::size_t>(n));
        return Read::Found;
    }

    bool Save(const std::string& bytes) override
    {
        return ::setxattr(path_.c_str(), Attribute, bytes.data(), bytes.size(), 0) == 0;
    }

    bool Remove() override { return ::removexattr(path_.c_str(), Attribute) == 0 || errno == ENODATA || errno == ENOTSUP; }

    BootId Boot() override
    {
        // A UUID as 36 characters; its 32 hex digits make the 16 bytes.
        BootId id{};
        std::ifstream in("/proc/sys/kernel/random/boot_id");
        std::string text;
        if (!std::getline(in, text))
            return id;
        std::size_t k = 0;
        for (const char c : text) {
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (v < 0)
                continue;
            if (k >= 32)
                return BootId{};
            id[k / 2] = static_cast<std::uint8_t>(id[k / 2] | (v << (k % 2 ? 0 : 4)));
            ++k;
        }
        return k == 32 ? id : BootId{};
    }

private:
    std::string path_;
};

} // namespace

std::unique_ptr<NoteStore> NoteStoreFor(const std::string& path)
{
    return std::make_unique<XattrNoteStore>(path);
}

std::unique_ptr<NoteStore> NoteStoreFor(const std::string& path, const SystemFile&)
{
    return NoteStoreFor(path);
}

} // namespace cipher
