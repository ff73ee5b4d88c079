// How a Windows command line is split into arguments.
#include "forms/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Split {
    const char* line;
    std::vector<const char*> arguments; // from index 1 on; then an empty one
};

TEST(CommandLineArgument, SplitsAsTheSystemDoes)
{
    const Split cases[] = {
        {"morvane.exe", {}},
        {"morvane.exe a.bin", {"a.bin"}},
        {"morvane.exe   a.bin\t\tb.bin  ", {"a.bin", "b.bin"}},
        {"\"C:\\Program Files\\morvane.exe\" x", {"x"}},
        {"morvane.exe \"C:\\my files\\a b.bin\" second", {"C:\\my files\\a b.bin", "second"}},
        // Quotes may stand anywhere in an argument and are always dropped.
        {"morvane.exe C:\\\"my files\"\\a.bin", {"C:\\my files\\a.bin"}},
        {"morvane.exe a\"b\"c", {"abc"}},
        // An unclosed quote runs to the end of the line.
        {"morvane.exe \"C:\\a b", {"C:\\a b"}},
        // A pair of quotes where an argument would begin separates.
        {"morvane.exe \"\"", {}},
        {"morvane.exe \"\" a.bin", {"a.bin"}},
        {"morvane.exe \"\"a.bin", {"a.bin"}},
        // Inside an argument an empty pair is an empty stretch.
        {"morvane.exe a\"\"b", {"ab"}},
        // Control characters separate like blanks.
        {"morvane.exe a\x01"
         "b\rc",
         {"a", "b", "c"}},
        // Bytes above 127 are ordinary characters of the code page.
        {"morvane.exe caf\xe9.bin", {"caf\xe9.bin"}},
        // The Windows build splits its UTF-16 line as UTF-8, whose longer
        // characters hold no ASCII byte: an ideographic space
        // (E3 80 80) and a no-break space (C2 A0) do not separate.
        {"morvane.exe \"\xE6\x97\xA5 a\"\xE3\x80\x80" "b\xC2\xA0" "c d",
         {"\xE6\x97\xA5 a\xE3\x80\x80" "b\xC2\xA0" "c", "d"}},
    };
    for (const Split& c : cases) {
        SCOPED_TRACE(c.line);
        for (std::size_t k = 0; k < c.arguments.size(); ++k)
            EXPECT_EQ(forms::CommandLineArgument(c.line, static_cast<int>(k + 1)), c.arguments[k])
                << "argument " << k + 1;
        EXPECT_EQ(forms::CommandLineArgument(c.line, static_cast<int>(c.arguments.size() + 1)), "");
    }
    EXPECT_EQ(forms::CommandLineArgument("\"C:\\Program Files\\morvane.exe\" x", 0), "C:\\Program Files\\morvane.exe");
    EXPECT_EQ(forms::CommandLineArgument("", 0), "");
}

} // namespace
