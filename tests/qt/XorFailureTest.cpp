// A real XOR run that loses its file part-way. The run lets timers through
// between chunks on Qt, which is what lets the test step in mid-run.
#include "WindowFixture.h"

#include <filesystem>

using namespace test;

TEST_F(WindowTest, AnXorRunWhoseFileIsCutEndsInFailureAtThatChunk)
{
    constexpr std::int64_t size = 16 * 65536;
    const std::string target = dir("target.bin");
    const std::string key = dir("key.bin");
    const Bytes original = Pattern(size, 3);
    const Bytes keyBytes = Pattern(size, 4);

    // Either file cut part-way.
    for (const std::string& cut : {target, key}) {
        SCOPED_TRACE("cut " + cut);
        // A failed run keeps its note on the target, to be finished later;
        // each case starts from a new file instead.
        std::filesystem::remove(target);
        WriteFile(target, original);
        WriteFile(key, keyBytes);
        form->TargetPath = target;
        form->KeyPath = key;
        const auto cutter = CutDuringRun(cut, size);
        Confirm(Press::Yes);
        form->Button3->Click();
        ASSERT_GT(cutAt, 0) << "the run never let the test in";
        EXPECT_TRUE(answerer.AllAnswered());

        const Bytes after = ReadFile(target);
        const std::int64_t expectedSize = cut == target ? cutAt + 100 : size;
        ASSERT_EQ(std::int64_t(after.size()), expectedSize) << "the run changed the target's length";
        const Bytes head(original.begin(), original.begin() + cutAt);
        const Bytes keyHead(keyBytes.begin(), keyBytes.begin() + cutAt);
        EXPECT_EQ(Bytes(after.begin(), after.begin() + cutAt), RefXor(head, keyHead));
        EXPECT_EQ(Bytes(after.begin() + cutAt, after.end()),
                  Bytes(original.begin() + cutAt, original.begin() + expectedSize))
            << "bytes past the failed chunk were changed";
        EXPECT_EQ(ReadDisplay(), (Progress{"0", "0", 0, size, 0}));
        EXPECT_EQ(LockState(), "all enabled");
    }
}
