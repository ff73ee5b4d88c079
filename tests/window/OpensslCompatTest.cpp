// A file the RC4 command produced must equal what an independent RC4 makes
// of it: here OpenSSL's command line, which takes 16-byte keys.
#include "WindowFixture.h"

#include <cstdio>
#include <cstdlib>

using namespace test;

TEST_F(WindowTest, Rc4OutputEqualsOpenssl)
{
    const std::string password = "Sixteen byte key";
    ASSERT_EQ(password.size(), 16u);
    const std::string plain = dir("plain.bin");
    const std::string target = dir("target.bin");
    const std::string reference = dir("openssl.bin");
    const Bytes original = Pattern(3 * 65536 + 321, 42);
    WriteFile(plain, original);
    WriteFile(target, original);

    std::string hex;
    for (unsigned char c : password) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    const std::string command = "openssl enc -rc4 -nosalt -K " + hex + " -provider legacy -provider default -in '" +
                                plain + "' -out '" + reference + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    form->TargetPath = target;
    form->Edit3->Text = password;
    RunToCompletion(form->Button6, std::int64_t(original.size()));
    const Bytes ours = ReadFile(target);
    EXPECT_EQ(ours, ReadFile(reference));
    EXPECT_NE(ours, original);
}
