// The run engine on its own, as the command line uses it: no window, no
// forms layer. What a front end sees of a run, and in which order, is the
// contract both front ends are built on.
#include "TestFiles.h"

#include "cipher/ChunkRules.h"
#include "cipher/InPlaceRun.h"
#include "cipher/RunFile.h"
#include "cipher/RunMessages.h"
#include "cipher/XorRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace test;
using cipher::ChunkSize;

namespace {

// Records every call, and what the target held when the run said it ended.
class Recorder final : public cipher::RunObserver {
public:
    explicit Recorder(std::string path)
        : path_(std::move(path))
    {
    }

    std::vector<std::string> events;
    Bytes atEnd;
    std::function<void(std::int64_t)> onAdvance;

    void SetUp(std::int64_t total) override { events.push_back("set-up " + std::to_string(total)); }
    void Advanced(std::int64_t done) override
    {
        events.push_back("advanced " + std::to_string(done));
        if (onAdvance)
            onAdvance(done);
    }
    void Ended(const cipher::RunEnd& end) override
    {
        events.push_back("ended " + std::to_string(end.failedAt));
        atEnd = ReadFile(path_);
    }

private:
    std::string path_;
};

// Invert, with the keying and forgetting put on the record.
class RecordingInvert final : public cipher::ChunkRule {
public:
    explicit RecordingInvert(std::vector<std::string>& events)
        : events_(events)
    {
    }
    void Key() override { events_.push_back("key"); }
    void Apply(std::uint8_t* buf, const std::uint8_t* key, std::size_t n) override { inner_.Apply(buf, key, n); }
    void Forget() override { events_.push_back("forget"); }
    cipher::NoteCommand Command() const override { return cipher::NoteCommand::Invert; }

private:
    std::vector<std::string>& events_;
    cipher::InvertRule inner_;
};

} // namespace

// Set-up before keying, one report per chunk, the file closed and the key
// forgotten before the end is told: the window's step order, and the
// command line's progress line, depend on it.
TEST(RunEngineTest, InPlaceRunReportsSetUpChunksAndEndInOrder)
{
    TempDir dir;
    const Bytes input = Pattern(2 * ChunkSize + 5, 3);
    WriteFile(dir("a.bin"), input);
    Recorder recorder(dir("a.bin"));
    RecordingInvert rule(recorder.events);

    cipher::InPlaceRun run(dir("a.bin"));
    ASSERT_TRUE(run.IsOpen());
    const cipher::RunEnd end = run.Walk(rule, recorder);

    EXPECT_TRUE(end.Completed());
    EXPECT_EQ(end.Message(), cipher::MsgCompleted);
    const std::vector<std::string> expected{"set-up 131077",   "key",    "advanced 65536", "advanced 131072",
                                            "advanced 131077", "forget", "ended -1"};
    EXPECT_EQ(recorder.events, expected);
    EXPECT_EQ(recorder.atEnd, RefInvert(input)) << "the end was told before the last chunk was out";
}

TEST(RunEngineTest, XorRunCombinesEachByteWithTheKeyAtItsOffset)
{
    TempDir dir;
    const Bytes input = Pattern(ChunkSize + 1, 5);
    const Bytes key = Pattern(ChunkSize + 100, 6);
    WriteFile(dir("a.bin"), input);
    WriteFile(dir("key.bin"), key);
    Recorder recorder(dir("a.bin"));

    cipher::XorRun run(dir("a.bin"), dir("key.bin"));
    ASSERT_EQ(run.Refusal(), nullptr);
    EXPECT_TRUE(run.Walk(recorder).Completed());

    const std::vector<std::string> expected{"set-up 65537", "advanced 65536", "advanced 65537", "ended -1"};
    EXPECT_EQ(recorder.events, expected);
    EXPECT_EQ(recorder.atEnd, RefXor(input, key));
    EXPECT_EQ(ReadFile(dir("key.bin")), key);
}

// A file shortened under the run: the run ends at the chunk it cannot read,
// reports that offset, and writes nothing past the new end.
TEST(RunEngineTest, AChunkThatCannotBeReadEndsTheRunAtItsOffset)
{
    TempDir dir;
    const Bytes input = Pattern(3 * ChunkSize, 7);
    WriteFile(dir("a.bin"), input);
    Recorder recorder(dir("a.bin"));
    recorder.onAdvance = [&](std::int64_t done) {
        if (done == ChunkSize)
            std::filesystem::resize_file(dir.Path("a.bin"), ChunkSize + 10);
    };
    cipher::InvertRule rule;

    cipher::InPlaceRun run(dir("a.bin"));
    ASSERT_TRUE(run.IsOpen());
    const cipher::RunEnd end = run.Walk(rule, recorder);

    EXPECT_FALSE(end.Completed());
    EXPECT_EQ(end.failedAt, ChunkSize);
    EXPECT_EQ(end.Message(), cipher::FailedAtText(ChunkSize, 3 * ChunkSize));
    EXPECT_EQ(recorder.events.back(), "ended 65536");
    const Bytes after = ReadFile(dir("a.bin"));
    ASSERT_EQ(after.size(), std::size_t(ChunkSize + 10));
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + ChunkSize, RefInvert(input).begin()));
    EXPECT_TRUE(std::equal(after.begin() + ChunkSize, after.end(), input.begin() + ChunkSize));
}
