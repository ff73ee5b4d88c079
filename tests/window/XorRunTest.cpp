// The key-file run behind XOR, driven through its button.
#include "WindowFixture.h"

#include "cipher/RunMessages.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace test;

namespace {

// Drives the XOR command through Button3 with real files in the scratch folder. The parameterised
// test feeds each pair of sizes through two successful runs and compares the target with RefXor,
// then with its original bytes. The refusal tests set paths that must be turned down and check the
// message, and that the target is left as it was. Each run starts from TargetPath and KeyPath,
// which have to be set before the click.
struct XorCase {
    std::size_t targetSize;
    std::size_t keySize;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// XorCase.
void PrintTo(const XorCase& c, std::ostream* os)
{
    *os << c.targetSize << "-byte target, " << c.keySize << "-byte key";
}

class XorRunTest : public WindowTest, public ::testing::WithParamInterface<XorCase> {};

} // namespace

TEST_P(XorRunTest, CombinesWithTheKeyAndASecondRunRestores)
{
    const auto [targetSize, keySize] = GetParam();
    const std::string target = dir("target.bin");
    const std::string keyPath = dir("key.bin");
    const Bytes original = Pattern(targetSize, 7);
    const Bytes key = Pattern(keySize, 8);
    WriteFile(target, original);
    WriteFile(keyPath, key);
    form->TargetPath = target;
    form->KeyPath = keyPath;

    // XOR with the same key undoes itself: round 0 must leave RefXor(original, key), and round 1,
    // starting from that result, must bring original back. The key is read back each time, as a
    // run may only read it.
    for (int round = 0; round < 2; ++round) {
        RunToCompletion(form->Button3, std::int64_t(targetSize));
        EXPECT_EQ(ReadFile(target), round == 0 ? RefXor(original, key) : original) << "round " << round;
        EXPECT_EQ(ReadFile(keyPath), key) << "the key file was written";
    }
}

// The sizes sit one below, at and one above 65536, with 196685 as a longer run that ends on a
// partial 65536. A key may be longer than its target, and an empty key is enough for an empty
// target.
INSTANTIATE_TEST_SUITE_P(Sizes, XorRunTest,
                         ::testing::Values(XorCase{0, 0}, XorCase{0, 10}, XorCase{1, 1}, XorCase{65535, 65535},
                                           XorCase{65536, 65536}, XorCase{65537, 65537}, XorCase{65537, 200000},
                                           XorCase{3 * 65536 + 77, 3 * 65536 + 77}),
                         [](const auto& info) {
                             // GoogleTest needs a distinct name for each case, made of letters,
                             // digits and underscores, such as target65537_key200000.
                             return "target" + std::to_string(info.param.targetSize) + "_key" +
                                    std::to_string(info.param.keySize);
                         });

using XorRefusalTest = WindowTest;

TEST_F(XorRefusalTest, RefusalsSayWhyAndTouchNothing)
{
    const std::string target = dir("target.bin");
    const std::string key = dir("key.bin");
    const std::string shortKey = dir("short-key.bin");
    const std::string folder = dir("folder");
    const std::string link = dir("hard-link.bin");
    const std::string symlink = dir("sym-link.bin");
    const Bytes original = Pattern(70000, 3);
    WriteFile(target, original);
    WriteFile(key, Pattern(70000, 4));
    // One byte less than the target's 70000, the narrowest shortfall there is.
    WriteFile(shortKey, Pattern(69999, 5));
    std::filesystem::create_directory(folder);
    std::filesystem::create_hard_link(target, link);
    std::error_code noSymlinks; // a privilege on Windows
    // With the error_code overload a failure doesn't throw; the symlink row is then left out of
    // the table below.
    std::filesystem::create_symlink(target, symlink, noSymlinks);
    // The folder has to exist for the ".." to resolve. The text differs from target, yet both lead
    // to one file, so comparing path strings would not catch it.
    const std::string otherSpelling = (dir.Path("folder") / ".." / "target.bin").string();

    struct Row {
        std::string target, key, message;
    };
    // The first row lacks both files and expects the target's message, which pins the order: the
    // target is checked before the key.
    const Row rows[] = {
        {dir("missing.bin"), dir("missing-key.bin"), cipher::MsgCannotLoadTarget},
        {"", key, cipher::MsgCannotLoadTarget},
        {folder, key, cipher::MsgCannotLoadTarget},
        {target, "", cipher::MsgCannotLoadKey},
        {target, dir("missing-key.bin"), cipher::MsgCannotLoadKey},
        {target, folder, cipher::MsgCannotLoadKey},
        {target, shortKey, cipher::MsgKeyTooShort},
        {target, target, cipher::MsgSameFile},
        {target, otherSpelling, cipher::MsgSameFile},
        {target, link, cipher::MsgSameFile},
    };
    std::vector<Row> table(std::begin(rows), std::end(rows));
    if (!noSymlinks)
        table.push_back({symlink, target, cipher::MsgSameFile});
#ifdef _WIN32
    // Windows finds a file under its name in any letter case and under its
    // short 8.3 name as well.
    std::string upper = target;
    // The parameter is unsigned char because toupper is undefined for negative values, which a
    // plain char can hold.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    table.push_back({target, upper, cipher::MsgSameFile});
    char shortName[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameA(link.c_str(), shortName, MAX_PATH), 0u);
    table.push_back({shortName, target, cipher::MsgSameFile});
#endif
    // The rows share one form and one target, so a row that altered the file would also fail the
    // ones after it.
    for (const Row& row : table) {
        SCOPED_TRACE("target \"" + row.target + "\", key \"" + row.key + "\"");
        form->TargetPath = row.target;
        form->KeyPath = row.key;
        RunToRefusal(form->Button3, row.message);
        EXPECT_EQ(ReadFile(target), original);
    }
    EXPECT_EQ(ReadFile(shortKey), Pattern(69999, 5));
    EXPECT_FALSE(std::filesystem::exists(dir("missing.bin")));
    EXPECT_FALSE(std::filesystem::exists(dir("missing-key.bin")));
}

TEST_F(XorRefusalTest, SizesBeyondFourGibibytesAreComparedInFull)
{
    // Cut to 32 bits, this target would measure 1 byte and the 2-byte key
    // would pass; sparse files keep the test cheap.
    const std::string target = dir("huge.bin");
    const std::string key = dir("key.bin");
    WriteFile(target, {});
    // Growing the file this way sets its length without writing the bytes, which read as zeros.
    std::filesystem::resize_file(target, (std::uintmax_t{1} << 32) + 1);
    WriteFile(key, {1, 2});
    form->TargetPath = target;
    form->KeyPath = key;
    Confirm(Press::Yes);
    answerer.Expect("Morvane", cipher::MsgKeyTooShort, Press::Ok);
    form->Button3->Click();
    EXPECT_TRUE(answerer.AllAnswered());
    // Only the length is compared, since reading the contents back would take over 4 GiB of
    // memory.
    EXPECT_EQ(std::filesystem::file_size(target), (std::uintmax_t{1} << 32) + 1);
}
