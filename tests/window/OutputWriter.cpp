// Writes what the four commands make of one fixed file, through the real
// window and its buttons, into the folder named by MORVANE_OUTPUT_DIR. The
// Linux and the Windows build each run it, and SameBytesOnBothPlatforms
// compares what they wrote.
#include "WindowFixture.h"

#include <cstdlib>
#include <filesystem>

using namespace test;

TEST_F(WindowTest, WritesTheFourTransformsOfOneFile)
{
    const char* out = std::getenv("MORVANE_OUTPUT_DIR");
    ASSERT_NE(out, nullptr) << "set MORVANE_OUTPUT_DIR to the folder for the outputs";
    const std::filesystem::path folder(out);
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;

    // Several chunks with a ragged end, and bytes a text-mode stream would
    // mangle.
    const Bytes input = Pattern(3 * 65536 + 1234, 2024);
    const std::string key = (folder / "key.bin").string();
    WriteFile((folder / "input.bin").string(), input);
    WriteFile(key, Pattern(input.size(), 77));
    form->Edit3->Text = "Same bytes on Linux and Windows";
    form->KeyPath = key;

    const std::pair<const char*, forms::TButton*> commands[] = {{"invert.bin", form->Button2},
                                                                {"cycle.bin", form->Button5},
                                                                {"rc4.bin", form->Button6},
                                                                {"xor.bin", form->Button3}};
    for (const auto& [name, button] : commands) {
        SCOPED_TRACE(name);
        form->TargetPath = (folder / name).string();
        WriteFile(form->TargetPath, input);
        RunToCompletion(button, std::int64_t(input.size()));
    }
}
