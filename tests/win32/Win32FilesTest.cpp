// What the Windows build does with the files it opens: the runs rely on it
// sharing the target and reaching past 2 GiB.
#include "cipher/RunFile.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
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

TEST(Win32Files, TheTargetIsOpenedWithoutDenyingOthersReadingOrWriting)
{
    ScratchFile file(1000);
    auto target = cipher::OpenForUpdate(file.Path());
    ASSERT_TRUE(target);

    HANDLE other = OpenShared(file.Path(), FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << "the run's file denies others access, error " << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(other, "y", 1, &written, nullptr) && written == 1);
    CloseHandle(other);

    // And the other way round: an editor holding the file open for writing
    // does not keep the run out, but one that denies sharing does.
    EXPECT_TRUE(target->Close());
    other = OpenShared(file.Path(), FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    target = cipher::OpenForUpdate(file.Path());
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->Close());
    CloseHandle(other);

    other = OpenShared(file.Path(), 0);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(cipher::OpenForUpdate(file.Path()));
    CloseHandle(other);
}

TEST(Win32Files, OffsetsPastTwoAndFourGibibytesReachTheirBytes)
{
    // Sparse where the file system allows it, so the test stays cheap.
    const std::int64_t size = (std::int64_t{1} << 32) + 70000;
    ScratchFile file(size);
    const auto target = cipher::OpenForUpdate(file.Path());
    ASSERT_TRUE(target);
    std::int64_t measured = 0;
    ASSERT_TRUE(target->Size(measured));
    EXPECT_EQ(measured, size);

    for (const std::int64_t at : {(std::int64_t{1} << 31) - 3, (std::int64_t{1} << 32) + 5}) {
        SCOPED_TRACE(at);
        const char chunk[] = "\x01\x02\x03\x04\x05\x06";
        ASSERT_TRUE(target->WriteAt(at, chunk, 6));
        char back[6] = {};
        ASSERT_TRUE(target->ReadAt(at, back, 6));
        EXPECT_EQ(std::string(back, 6), std::string(chunk, 6));
        // The bytes really went there, not to an offset cut to 32 bits.
        if ((at & 0xFFFFFFFF) != at) {
            ASSERT_TRUE(target->ReadAt(at & 0xFFFFFFFF, back, 6));
            EXPECT_EQ(std::string(back, 6), std::string(6, '\0'));
        }
    }
    EXPECT_TRUE(target->Close());
    EXPECT_EQ(fs::file_size(file.Path()), static_cast<std::uintmax_t>(size)) << "the file was extended or cut";
}

} // namespace
