// The stream helpers must turn every failure into a false: a run that reports
// success over a short read or a lost write has damaged a file silently.
// Failures a real disk rarely produces on demand come from a stream buffer
// that fails when told to; the rest runs on real files in a scratch folder.
#include "cipher/FileStreams.h"
#include "cipher/SameFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// An unbuffered stream buffer over a string. After readBudget bytes a read
// throws, which is how a device error reaches an istream (it sets badbit);
// after writeBudget bytes a write is refused; sync and seeks can be refused.
class FaultyBuf : public std::streambuf {
public:
    explicit FaultyBuf(std::string bytes)
        : data_(std::move(bytes))
    {
    }

    std::size_t readBudget = kUnlimited;
    std::size_t writeBudget = kUnlimited;
    bool failSync = false;
    bool failSeek = false;
    int seeks = 0;

    const std::string& Bytes() const { return data_; }

protected:
    int_type underflow() override
    {
        if (pos_ >= data_.size())
            return traits_type::eof();
        if (read_ >= readBudget)
            throw std::runtime_error("injected read error");
        return traits_type::to_int_type(data_[pos_]);
    }

    int_type uflow() override
    {
        const int_type c = underflow();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            ++pos_;
            ++read_;
        }
        return c;
    }

    std::streamsize xsgetn(char* s, std::streamsize n) override
    {
        std::streamsize got = 0;
        while (got < n) {
            const int_type c = uflow();
            if (traits_type::eq_int_type(c, traits_type::eof()))
                break;
            s[got++] = traits_type::to_char_type(c);
        }
        return got;
    }

    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        if (written_ >= writeBudget)
            return traits_type::eof();
        if (pos_ >= data_.size())
            data_.resize(pos_ + 1);
        data_[pos_++] = traits_type::to_char_type(c);
        ++written_;
        return c;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::streamsize put = 0;
        while (put < n && !traits_type::eq_int_type(overflow(traits_type::to_int_type(s[put])), traits_type::eof()))
            ++put;
        return put;
    }

    int sync() override { return failSync ? -1 : 0; }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        ++seeks;
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? static_cast<off_type>(pos_)
                                                          : static_cast<off_type>(data_.size());
        if (failSeek || base + off < 0)
            return pos_type(off_type(-1));
        pos_ = static_cast<std::size_t>(base + off);
        return pos_type(base + off);
    }

    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    std::string data_;
    std::size_t pos_ = 0;
    std::size_t read_ = 0;
    std::size_t written_ = 0;
};

std::string Pattern(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(rng());
    return out;
}

// ---------------------------------------------------------------------------
// Reads through the faulty buffer.

struct ReadCase {
    const char* name;
    std::size_t size;
    std::int64_t offset;
    std::int64_t len;
    std::size_t readBudget;
    bool failSeek;
    bool expected;
};

const ReadCase kReads[] = {
    {"WholeContent", 100, 0, 100, kUnlimited, false, true},
    {"ChunkEndingAtEndOfFile", 100, 60, 40, kUnlimited, false, true},
    {"ErrorJustAfterTheChunk", 100, 0, 100, 100, false, true},
    {"ShortRead", 100, 60, 41, kUnlimited, false, false},
    {"OffsetPastTheEnd", 100, 150, 1, kUnlimited, false, false},
    {"ErrorOnTheFirstByte", 100, 0, 100, 0, false, false},
    {"ErrorMidChunk", 100, 10, 80, 50, false, false},
    {"ErrorOnTheLastByteOfAFullChunk", 70000, 0, 65536, 65535, false, false},
    {"SeekRefused", 100, 0, 100, kUnlimited, true, false},
};

class ReadChunkAtTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadChunkAtTest, TrueOnlyWhenEveryByteArrived)
{
    const ReadCase& c = GetParam();
    const std::string content = Pattern(c.size, 1);
    FaultyBuf buf(content);
    buf.readBudget = c.readBudget;
    buf.failSeek = c.failSeek;
    std::iostream stream(&buf);

    std::string out(static_cast<std::size_t>(c.len), '\0');
    cipher::StreamCursor cursor;
    EXPECT_EQ(cipher::ReadChunkAt(stream, cursor, c.offset, out.data(), c.len), c.expected);
    if (c.expected) {
        EXPECT_TRUE(out == content.substr(static_cast<std::size_t>(c.offset), out.size())) << "wrong bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadChunkAtTest, testing::ValuesIn(kReads),
                         [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Writes through the faulty buffer.

struct WriteCase {
    const char* name;
    std::size_t writeBudget;
    bool failSync;
    bool failSeek;
    bool expected;
};

const WriteCase kWrites[] = {
    {"AllBytesAccepted", kUnlimited, false, false, true}, {"RefusedJustAfterTheChunk", 50, false, false, true},
    {"RefusedOnTheFirstByte", 0, false, false, false},    {"RefusedOnTheLastByte", 49, false, false, false},
    {"FlushFails", kUnlimited, true, false, false},       {"SeekRefused", kUnlimited, false, true, false},
};

class WriteChunkAtTest : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteChunkAtTest, TrueOnlyWhenEveryByteWasHandedOn)
{
    const WriteCase& c = GetParam();
    const std::string before = Pattern(100, 2);
    const std::string chunk = Pattern(50, 3);
    FaultyBuf buf(before);
    buf.writeBudget = c.writeBudget;
    buf.failSync = c.failSync;
    buf.failSeek = c.failSeek;
    std::iostream stream(&buf);

    cipher::StreamCursor cursor;
    EXPECT_EQ(cipher::WriteChunkAt(stream, cursor, 30, chunk.data(), static_cast<std::int64_t>(chunk.size())),
              c.expected);
    if (c.expected) {
        EXPECT_TRUE(buf.Bytes() == before.substr(0, 30) + chunk + before.substr(80)) << "not written in place";
    }
    if (c.failSeek) {
        EXPECT_TRUE(buf.Bytes() == before) << "wrote at the wrong place after a failed seek";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteChunkAtTest, testing::ValuesIn(kWrites),
                         [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// A run reads a chunk and writes it back where it came from, then reads the
// next; a key file is read straight through. The only seeks needed are the
// first and the one back to each chunk's start, and a failure leaves the
// position unknown, so the next call must seek again.
TEST(StreamCursor, SeeksOnlyWhereTheStreamDoesNotAlreadyStand)
{
    const std::string content = Pattern(100, 8);
    FaultyBuf target(content), key(Pattern(100, 9));
    std::iostream targetStream(&target), keyStream(&key);
    cipher::StreamCursor targetAt, keyAt;
    char chunk[25], keyChunk[25];
    for (std::int64_t at = 0; at < 100; at += 25) {
        ASSERT_TRUE(cipher::ReadChunkAt(targetStream, targetAt, at, chunk, 25));
        ASSERT_TRUE(cipher::ReadChunkAt(keyStream, keyAt, at, keyChunk, 25));
        EXPECT_TRUE(std::string(chunk, 25) == content.substr(static_cast<std::size_t>(at), 25)) << "at " << at;
        for (char& c : chunk)
            c = static_cast<char>(~c);
        ASSERT_TRUE(cipher::WriteChunkAt(targetStream, targetAt, at, chunk, 25));
    }
    EXPECT_EQ(target.seeks, 1 + 4);
    EXPECT_EQ(key.seeks, 1);
    std::string inverted = content;
    for (char& c : inverted)
        c = static_cast<char>(~c);
    EXPECT_TRUE(target.Bytes() == inverted) << "chunks not written back in place";

    // A refused write may have moved the stream by part of the chunk.
    target.writeBudget = 0;
    EXPECT_FALSE(cipher::WriteChunkAt(targetStream, targetAt, 0, chunk, 25));
    EXPECT_EQ(targetAt.at, cipher::StreamCursor::Unknown);
    targetStream.clear();
    const int before = target.seeks;
    ASSERT_TRUE(cipher::ReadChunkAt(targetStream, targetAt, 25, chunk, 25));
    EXPECT_EQ(target.seeks, before + 1);
    EXPECT_TRUE(std::string(chunk, 25) == inverted.substr(25, 25));
}

TEST(MeasureSize, FalseWhenTheStreamCannotSeek)
{
    FaultyBuf buf(Pattern(100, 4));
    buf.failSeek = true;
    std::iostream stream(&buf);
    std::int64_t size = -7;
    EXPECT_FALSE(cipher::MeasureSize(stream, size));
}

// ---------------------------------------------------------------------------
// Real files.

class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        for (;;) {
            root_ = fs::temp_directory_path() / ("morvane-cipher-test-" + std::to_string(rd()) + std::to_string(rd()));
            if (fs::create_directory(root_))
                break;
        }
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Root() const { return root_; }
    std::string operator()(const std::string& name) const { return (root_ / name).string(); }

private:
    fs::path root_;
};

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot set up " << path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(OpenForUpdate, NeverCreatesAMissingFile)
{
    TempDir dir;
    std::fstream file;
    EXPECT_FALSE(cipher::OpenForUpdate(file, dir("missing.bin")));
    EXPECT_FALSE(fs::exists(dir("missing.bin")));
}

TEST(OpenForUpdate, NeverTruncatesAndRewritesInPlace)
{
    TempDir dir;
    const std::string original = Pattern(65537, 5);
    WriteFile(dir("f.bin"), original);

    {
        std::fstream file;
        ASSERT_TRUE(cipher::OpenForUpdate(file, dir("f.bin")));
        EXPECT_TRUE(cipher::CloseFile(file));
    }
    EXPECT_TRUE(ReadFile(dir("f.bin")) == original) << "opening alone changed the file";

    // What a run does: read a chunk, write it back changed at the same place,
    // move on; the last chunk is a single byte.
    std::fstream file;
    ASSERT_TRUE(cipher::OpenForUpdate(file, dir("f.bin")));
    std::string chunk(cipher::ChunkSize, '\0');
    cipher::StreamCursor cursor{.writesThrough = true};
    for (std::int64_t at = 0; at < static_cast<std::int64_t>(original.size()); at += cipher::ChunkSize) {
        const std::int64_t len = std::min<std::int64_t>(cipher::ChunkSize, std::int64_t(original.size()) - at);
        ASSERT_TRUE(cipher::ReadChunkAt(file, cursor, at, chunk.data(), len)) << "at " << at;
        for (std::int64_t k = 0; k < len; ++k)
            chunk[k] = static_cast<char>(~chunk[k]);
        ASSERT_TRUE(cipher::WriteChunkAt(file, cursor, at, chunk.data(), len)) << "at " << at;
    }
    EXPECT_TRUE(cipher::CloseFile(file));

    std::string expected = original;
    for (char& c : expected)
        c = static_cast<char>(~c);
    const std::string after = ReadFile(dir("f.bin"));
    EXPECT_EQ(after.size(), original.size());
    EXPECT_TRUE(after == expected) << "file not rewritten in place";
}

// /dev/full accepts the open and fails every write with "no space left",
// the one real device that fails on demand. The runs do not flush their
// target, so even a write small enough for a stream buffer must fail at its
// own chunk: the stream OpenForUpdate gives holds nothing back.
TEST(WriteChunkAt, FalseAtTheChunkWhenTheDiskIsFull)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{65536}}) {
        SCOPED_TRACE(size);
        std::fstream file;
        ASSERT_TRUE(cipher::OpenForUpdate(file, "/dev/full"));
        cipher::StreamCursor cursor{.writesThrough = true};
        const std::string chunk = Pattern(size, 6);
        EXPECT_FALSE(cipher::WriteChunkAt(file, cursor, 0, chunk.data(), static_cast<std::int64_t>(chunk.size())));
        cipher::CloseFile(file);
    }
}

// A stream with a buffer of its own, as the library opens one by default.
TEST(CloseFile, FalseWhenBufferedBytesCannotBeWritten)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    std::fstream file("/dev/full", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open());
    file.write("x", 1); // small enough to stay in the stream's buffer
    ASSERT_TRUE(file.good());
    EXPECT_FALSE(cipher::CloseFile(file));
}

TEST(OpenForReading, RejectsWhatIsNotAnExistingFile)
{
    TempDir dir;
    fs::create_directory(dir("folder"));
    std::error_code noSymlinks; // a privilege on Windows
    fs::create_directory_symlink(dir("folder"), dir("folder.link"), noSymlinks);
    WriteFile(dir("empty.bin"), "");
    WriteFile(dir("data.bin"), "abc");

    struct Case {
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {"folder", false}, {"folder.link", false}, {"missing.bin", false}, {"empty.bin", true}, {"data.bin", true},
    };
    for (const Case& c : cases) {
        if (noSymlinks && std::string(c.name) == "folder.link")
            continue;
        std::ifstream file;
        EXPECT_EQ(cipher::OpenForReading(file, dir(c.name)), c.expected) << c.name;
        EXPECT_EQ(file.is_open(), c.expected) << c.name << ": stream left in the wrong state";
    }
}

TEST(MeasureSize, TellsTheSizeAndLeavesTheReadPositionAtTheStart)
{
    TempDir dir;
    for (std::size_t n : {0u, 1u, 65537u}) {
        SCOPED_TRACE("size " + std::to_string(n));
        const std::string content = Pattern(n, 7);
        WriteFile(dir("f.bin"), content);
        std::ifstream file;
        ASSERT_TRUE(cipher::OpenForReading(file, dir("f.bin")));
        // Move away from the start first, so the rewind has work to do.
        char scratch[1];
        file.read(scratch, n == 0 ? 0 : 1);

        std::int64_t size = -1;
        ASSERT_TRUE(cipher::MeasureSize(file, size));
        EXPECT_EQ(size, static_cast<std::int64_t>(n));
        const std::string rest(std::istreambuf_iterator<char>(file), {});
        EXPECT_TRUE(rest == content) << "read position not at the start";
        cipher::CloseFile(file);
    }
}

// ---------------------------------------------------------------------------
// IsSameFile, over spellings of one folder: {dir} is its full path, {base}
// its last component, {rel} a relative way there from the working folder.

class IsSameFileTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        const TempDir& d = *dir_;
        WriteFile(d("a.bin"), "same content");
        WriteFile(d("b.bin"), "same content");
        fs::create_directory(d("sub"));
        fs::create_hard_link(d("a.bin"), d("a.hard"));
        // Symbolic links take a privilege on Windows.
        std::error_code ec;
        fs::create_symlink(d("a.bin"), d("a.link"), ec);
        if (!ec)
            fs::create_symlink(d("a.link"), d("a.link2"), ec);
        symlinks_ = !ec;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    static std::string Spell(std::string pattern)
    {
        const fs::path& root = dir_->Root();
        auto replace = [&pattern](const std::string& from, const std::string& to) {
            for (std::size_t at; (at = pattern.find(from)) != std::string::npos;)
                pattern.replace(at, from.size(), to);
        };
        replace("{dir}", root.string());
        replace("{base}", root.filename().string());
        replace("{rel}", fs::relative(root).string());
        return pattern;
    }

    static TempDir* dir_;
    static bool symlinks_;
};

TempDir* IsSameFileTest::dir_ = nullptr;
bool IsSameFileTest::symlinks_ = false;

TEST_F(IsSameFileTest, TellsOneFileFromTwo)
{
    struct Case {
        const char* a;
        const char* b;
        bool expected;
    };
    const Case cases[] = {
        {"{dir}/a.bin", "{dir}/a.bin", true},
        {"{dir}/a.bin", "{dir}/./a.bin", true},
        {"{dir}/a.bin", "{dir}/sub/../a.bin", true},
        {"{dir}/a.bin", "{dir}/../{base}/a.bin", true},
        {"{dir}/a.bin", "./{rel}/a.bin", true},
        {"{dir}/a.bin", "{dir}/a.hard", true},
        {"{dir}/a.bin", "{dir}/a.link", true},
        {"{dir}/a.link2", "{dir}/a.hard", true},
        {"{dir}/a.bin", "{dir}/b.bin", false},
        {"{dir}/a.bin", "{dir}/missing.bin", false},
        {"{dir}/missing.bin", "{dir}/a.bin", false},
        {"{dir}/missing.bin", "{dir}/missing.bin", false},
        {"{dir}", "{dir}/a.bin", false},
    };
    for (const Case& c : cases) {
        const std::string both = std::string(c.a) + c.b;
        if (!symlinks_ && both.find(".link") != std::string::npos)
            continue;
        // There is no relative way to a folder on another drive.
        if (fs::relative(dir_->Root()).empty() && both.find("{rel}") != std::string::npos)
            continue;
        const std::string a = Spell(c.a), b = Spell(c.b);
        EXPECT_EQ(cipher::IsSameFile(a, b), c.expected) << a << " vs " << b;
    }
}

} // namespace
