// The in-place run behind Invert, Cycle and RC4, driven through the buttons.
#include "WindowFixture.h"

#include "cipher/RunMessages.h"

#include <filesystem>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

using namespace test;

namespace {

// The reference in ByRc4 and the text typed into Edit3 both come from this one constant; if they
// differed, the RC4 rows would fail on correct output.
const std::string Password = "correct horse";

struct Kind {
    const char* name;
    // A plain function pointer, so that all kinds share one signature; RC4 also needs a password,
    // which ByRc4 supplies.
    Bytes (*reference)(const Bytes&);
};

Bytes ByInvert(const Bytes& b)
{
    return RefInvert(b);
}
Bytes ByCycle(const Bytes& b)
{
    return RefCycle(b);
}
Bytes ByRc4(const Bytes& b)
{
    return RefRc4(b, Password);
}

void PrintTo(const Kind& k, std::ostream* os)
{
    *os << k.name;
}

const Kind Kinds[] = {{"Invert", ByInvert}, {"Cycle", ByCycle}, {"RC4", ByRc4}};

// Sizes around the 64 KiB chunk: empty, one byte, one short of a chunk, a
// chunk, a chunk and a byte (under RC4 that byte takes keystream byte 65536),
// and several chunks with a ragged end.
const std::size_t Sizes[] = {0, 1, 65535, 65536, 65537, 3 * 65536 + 1234};

class TransformRunTest : public WindowTest, public ::testing::WithParamInterface<std::tuple<Kind, std::size_t>> {
protected:
    // Any name other than "Invert" and "Cycle" falls through to the RC4 button, so a new row in
    // Kinds needs a branch of its own here.
    forms::TButton* Button(const Kind& kind) const
    {
        const std::string name = kind.name;
        return name == "Invert" ? form->Button2 : name == "Cycle" ? form->Button5 : form->Button6;
    }
};

} // namespace

TEST_P(TransformRunTest, TransformsEveryByteAndASecondRunRestores)
{
    const auto& [kind, size] = GetParam();
    const std::string path = dir("target.bin");
    const Bytes original = Pattern(size, static_cast<std::uint32_t>(size));
    WriteFile(path, original);
    form->TargetPath = path;
    form->Edit3->Text = Password;

    // Each transform is its own inverse, so round 0 must give the reference bytes and round 1, run
    // on that output, the original. For RC4 this also shows that the second run starts the
    // keystream afresh: carried on from the first, it would not cancel out.
    for (int round = 0; round < 2; ++round) {
        RunToCompletion(Button(kind), std::int64_t(size));
        EXPECT_EQ(ReadFile(path), round == 0 ? kind.reference(original) : original) << "round " << round;
    }
}

// Three kinds times six sizes make 18 tests, with names such as "RC4_65537". GoogleTest wants
// these names unique and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(KindsAndSizes, TransformRunTest,
                         ::testing::Combine(::testing::ValuesIn(Kinds), ::testing::ValuesIn(Sizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

using TransformRefusalTest = WindowTest;

TEST_F(TransformRefusalTest, AFileThatCannotBeOpenedIsReportedAndLeftAlone)
{
    const std::string folder = dir("folder");
    std::filesystem::create_directory(folder);
    const std::string readOnly = dir("read-only.bin");
    WriteFile(readOnly, Pattern(100));
    // This replaces the whole mode, so the bytes have to be written first. The owner keeps the
    // right to read, which the comparison at the end needs.
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);

    std::vector<std::string> targets = {"", dir("missing.bin"), folder};
#ifdef _WIN32
    // Wine keeps the read-only attribute as Unix permissions, which do not
    // hold root back.
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr)
        targets.push_back(readOnly);
#else
    // root may write anything, so a read-only file only refuses others.
    if (geteuid() != 0)
        targets.push_back(readOnly);
#endif

    for (const std::string& target : targets) {
        SCOPED_TRACE("target \"" + target + "\"");
        form->TargetPath = target;
        RunToRefusal(form->Button2, cipher::MsgCannotLoad);
    }
    EXPECT_FALSE(std::filesystem::exists(dir("missing.bin"))) << "the run created the file";
    EXPECT_EQ(ReadFile(readOnly), Pattern(100));
}

TEST_F(TransformRefusalTest, AFileShortenedDuringTheRunEndsInFailureNotSuccess)
{
    const std::string path = dir("target.bin");
    constexpr std::int64_t size = 64 * 65536;
    const Bytes original = Pattern(size);
    WriteFile(path, original);
    form->TargetPath = path;

    // Set up before the click, since the click returns only once the run is over, and held in a
    // named variable so that it lives through the run.
    const auto cutter = CutDuringRun(path, size);
    Confirm(Press::Yes);
    form->Button2->Click();
    // Stops the test here, because cutAt serves below as a length and an iterator offset.
    ASSERT_GT(cutAt, 0) << "the run never let messages through";
    EXPECT_TRUE(answerer.AllAnswered());
    // Checks the wording alone, with fixed numbers: one chunk done out of three (3 * 65536 =
    // 196608).
    EXPECT_EQ(cipher::FailedAtText(65536, 196608),
              "Cipher failed at byte 65536 of 196608: the file could not be read or written. The bytes before 65536 "
              "were transformed; the rest may not be.");

    const Bytes after = ReadFile(path);
    // The cut leaves 100 bytes past the last finished chunk: with cutAt at 131072 the file holds
    // 131172 bytes. Writing a full chunk there would make it longer. The bytes before cutAt must
    // be inverted and those 100 still original.
    ASSERT_EQ(std::int64_t(after.size()), cutAt + 100) << "the run must not extend the file again";
    const Bytes head(original.begin(), original.begin() + cutAt);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + cutAt), RefInvert(head));
    EXPECT_EQ(Bytes(after.begin() + cutAt, after.end()),
              Bytes(original.begin() + cutAt, original.begin() + cutAt + 100));
    // Both counts and the bar's position are back at 0, while the bar's range still ends at size.
    EXPECT_EQ(ReadDisplay(), (Progress{"0", "0", 0, size, 0}));
    EXPECT_EQ(LockState(), "all enabled");
}

TEST_F(TransformRefusalTest, InvertAndCycleIgnoreThePasswordBox)
{
    const std::string path = dir("target.bin");
    const Bytes original = Pattern(5000);
    for (const std::string password : {"", "x", "a long enough password"}) {
        SCOPED_TRACE("password \"" + password + "\"");
        WriteFile(path, original);
        form->TargetPath = path;
        form->Edit3->Text = password;
        // The second command works on the first one's output, hence the nested reference below;
        // the file is written anew for each password.
        RunToCompletion(form->Button2, 5000);
        RunToCompletion(form->Button5, 5000);
        EXPECT_EQ(ReadFile(path), RefCycle(RefInvert(original)));
    }
}
