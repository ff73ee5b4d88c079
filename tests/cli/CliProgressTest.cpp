// The command line's progress line: what it says, how often it is drawn, and
// that it leaves nothing behind on the terminal.
#include "cli/ProgressLine.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct TextCase {
    const char* what;
    std::int64_t done;
    std::int64_t total;
    double seconds;
    std::size_t columns;
    const char* expected;
};

const TextCase TextCases[] = {
    {"no rate before it settles", 65536, 1048576, 0.2, 0, "a.bin: 65536 of 1048576 bytes, 6%"},
    {"rate and time left", 524288, 1048576, 1.0, 0, "a.bin: 524288 of 1048576 bytes, 50%, 0.5 MiB/s, 0:01 left"},
    {"hours", 1048576, 4 * 1048576 * 1024LL, 1.0, 0, "a.bin: 1048576 of 4294967296 bytes, 0%, 1.0 MiB/s, 1:08:15 left"},
    {"an empty file is done", 0, 0, 0.0, 0, "a.bin: 0 of 0 bytes, 100%"},
    {"fits as it is", 0, 10, 0.0, 80, "a.bin: 0 of 10 bytes, 0%"},
    {"the name's start gives way", 0, 10, 0.0, 24, "...n: 0 of 10 bytes, 0%"},
};

TEST(ProgressTextTest, SaysDoneTotalPercentRateAndTimeLeft)
{
    for (const TextCase& c : TextCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cli::ProgressText("a.bin", c.done, c.total, c.seconds, c.columns), c.expected);
    }
}

TEST(ProgressTextTest, ANameCutToFitKeepsWholeCharactersAndStaysNarrowerThanTheTerminal)
{
    // "é" is two bytes: a cut between them would leave a broken character.
    const std::string name = "dossier/été/résumé-final.bin";
    for (std::size_t columns = 24; columns <= 50; ++columns) {
        SCOPED_TRACE(columns);
        const std::string text = cli::ProgressText(name, 0, 10, 0.0, columns);
        EXPECT_LT(text.size(), columns);
        const std::size_t dots = text.find("...");
        ASSERT_EQ(dots, 0u) << text;
        ASSERT_GT(text.size(), 3u);
        EXPECT_NE(static_cast<unsigned char>(text[3]) & 0xC0, 0x80) << text;
    }
}

// Drawn at set-up, then no more often than a few times a second, and wiped
// before the closing message takes the line.
TEST(ProgressLineTest, DrawsAtSetUpThenSeldomAndWipesItselfAtTheEnd)
{
    std::vector<std::string> written;
    cli::ProgressLine line("a.bin", 80, [&](std::string_view s) { written.emplace_back(s); });
    const auto start = std::chrono::steady_clock::now();
    line.SetUp(1000);
    for (int k = 1; k <= 1000; ++k)
        line.Advanced(k);
    // A quarter of a second between two draws; a busy machine may stretch
    // the loop over several, and each of them allows one more.
    const auto quarters = (std::chrono::steady_clock::now() - start) / std::chrono::milliseconds(250);
    ASSERT_GE(written.size(), 1u);
    EXPECT_LE(written.size(), 2u + std::size_t(quarters)) << "a redraw for every chunk";
    EXPECT_EQ(written.front(), "\ra.bin: 0 of 1000 bytes, 0%");

    // Past the quarter of a second, however late the sleep ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    line.Advanced(1000);
    EXPECT_EQ(written.back().substr(0, 30), "\ra.bin: 1000 of 1000 bytes, 10");
    const std::size_t widest = written.back().size() - 1;

    line.Ended(cipher::RunEnd{1000, -1});
    std::string blank(widest + 2, ' ');
    blank.front() = blank.back() = '\r';
    EXPECT_EQ(written.back(), blank);
}

TEST(ProgressLineTest, DrawsNothingWithoutATerminal)
{
    std::vector<std::string> written;
    cli::ProgressLine line("a.bin", 0, [&](std::string_view s) { written.emplace_back(s); });
    line.SetUp(1000);
    line.Advanced(1000);
    line.Ended(cipher::RunEnd{1000, -1});
    EXPECT_TRUE(written.empty());
}

} // namespace
