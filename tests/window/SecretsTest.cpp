// The password and the keyed RC4 state do not outlive the run that needed
// them.
#include "WindowFixture.h"

#include "cipher/Rc4.h"
#include "cipher/Wipe.h"

#include <algorithm>
#include <iterator>

using namespace test;

namespace {

bool Rc4StateIsZero()
{
    return Rc4State.i == 0 && Rc4State.j == 0 &&
           std::all_of(std::begin(Rc4State.S), std::end(Rc4State.S), [](std::uint8_t b) { return b == 0; });
}

} // namespace

TEST_F(WindowTest, AnRc4RunLeavesNoKeyedStateBehind)
{
    const std::string path = dir("target.bin");
    const Bytes original = Pattern(65537);
    WriteFile(path, original);
    form->TargetPath = path;
    form->Edit3->Text = "correct horse";

    // Completed, and failed part-way (the file is cut while the run works).
    // The closing message may stay up for a long time; the state is gone by
    // then.
    Confirm(Press::Yes);
    answerer.Expect("Morvane", Completed, Press::Ok,
                    [](NativeBox) { EXPECT_TRUE(Rc4StateIsZero()) << "keyed state kept past the last byte"; });
    form->Button6->Click();
    EXPECT_TRUE(answerer.AllAnswered());
    EXPECT_EQ(ReadFile(path), RefRc4(original, "correct horse"));

    WriteFile(path, Pattern(4 * 65536));
    const auto cutter = CutDuringRun(path, 4 * 65536);
    Confirm(Press::Yes);
    form->Button6->Click();
    ASSERT_GT(cutAt, 0) << "the run never let the test in";
    EXPECT_TRUE(answerer.AllAnswered());
    EXPECT_TRUE(Rc4StateIsZero()) << "the keystream state survived a failed run";

    // The box itself keeps what was typed, so the same password serves the
    // run that restores the file.
    EXPECT_EQ(std::string(form->Edit3->Text), "correct horse");
}

TEST(SecureWipe, ZeroesTheWholeBufferAndEmptiesTheString)
{
    std::string secret(40, 'x');
    secret = "short"; // the tail of the longer text is still in the buffer
    const char* buffer = secret.data();
    const std::size_t capacity = secret.capacity();
    cipher::SecureWipe(secret);
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.data(), buffer) << "the string let go of its buffer; nothing left to look at";
    EXPECT_TRUE(std::all_of(buffer, buffer + capacity, [](char c) { return c == 0; }));
}
