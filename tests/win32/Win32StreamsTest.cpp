// What the standard streams of the Windows build do with the files they open:
// the runs rely on them sharing the target and reaching past 2 GiB.
#include "cipher/FileStreams.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

class ScratchFile {
public:
    explicit ScratchFile(std::int64_t size)
    {
        std::random_device rd;
        path_ = (fs::temp_directory_path() / ("morvane-win32-test-" + std::to_string(rd()) + ".bin")).string();
        std::ofstream(path_, std::ios::binary).put('x');
        fs::resize_file(path_, static_cast<std::uintmax_t>(size));
    }
    ~ScratchFile()
    {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

HANDLE OpenShared(const std::string& path, DWORD share)
{
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

TEST(Win32Streams, TheTargetIsOpenedWithoutDenyingOthersReadingOrWriting)
{
    ScratchFile file(1000);
    std::fstream target;
    ASSERT_TRUE(cipher::OpenForUpdate(target, file.Path()));

    HANDLE other = OpenShared(file.Path(), FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << "the run's stream denies others access, error " << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(other, "y", 1, &written, nullptr) && written == 1);
    CloseHandle(other);

    // And the other way round: an editor holding the file open for writing
    // does not keep the run out, but one that denies sharing does.
    EXPECT_TRUE(cipher::CloseFile(target));
    other = OpenShared(file.Path(), FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(cipher::OpenForUpdate(target, file.Path()));
    EXPECT_TRUE(cipher::CloseFile(target));
    CloseHandle(other);

    other = OpenShared(file.Path(), 0);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(cipher::OpenForUpdate(target, file.Path()));
    CloseHandle(other);
}

TEST(Win32Streams, OffsetsPastTwoAndFourGibibytesReachTheirBytes)
{
    // Sparse where the file system allows it, so the test stays cheap.
    const std::int64_t size = (std::int64_t{1} << 32) + 70000;
    ScratchFile file(size);
    std::fstream target;
    ASSERT_TRUE(cipher::OpenForUpdate(target, file.Path()));
    std::int64_t measured = 0;
    ASSERT_TRUE(cipher::MeasureSize(target, measured));
    EXPECT_EQ(measured, size);

    cipher::StreamCursor cursor{.writesThrough = true};
    for (const std::int64_t at : {(std::int64_t{1} << 31) - 3, (std::int64_t{1} << 32) + 5}) {
        SCOPED_TRACE(at);
        const char chunk[] = "\x01\x02\x03\x04\x05\x06";
        ASSERT_TRUE(cipher::WriteChunkAt(target, cursor, at, chunk, 6));
        char back[6] = {};
        ASSERT_TRUE(cipher::ReadChunkAt(target, cursor, at, back, 6));
        EXPECT_EQ(std::string(back, 6), std::string(chunk, 6));
        // The bytes really went there, not to an offset cut to 32 bits.
        if ((at & 0xFFFFFFFF) != at) {
            ASSERT_TRUE(cipher::ReadChunkAt(target, cursor, at & 0xFFFFFFFF, back, 6));
            EXPECT_EQ(std::string(back, 6), std::string(6, '\0'));
        }
    }
    EXPECT_TRUE(cipher::CloseFile(target));
    EXPECT_EQ(fs::file_size(file.Path()), static_cast<std::uintmax_t>(size)) << "the file was extended or cut";
}

} // namespace
